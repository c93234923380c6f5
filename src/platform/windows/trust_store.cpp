#include "platform/trust_store.hpp"

namespace veltrano {

// WinHTTP verifies against the system's store; nothing to find.
Result<TrustStore> systemTrustStore() {
    return TrustStore{};
}

}  // namespace veltrano
