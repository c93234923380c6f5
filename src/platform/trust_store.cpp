#include "platform/trust_store.hpp"

namespace veltrano {

const Error& errNoTrustedCertificates() {
    static const Error e("no trusted certificates");
    return e;
}

}  // namespace veltrano
