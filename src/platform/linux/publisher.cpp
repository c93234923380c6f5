// Linux programs carry no Authenticode signature: the server program trusts its releases through
// the signed manifest alone.
#include "platform/publisher.hpp"

namespace veltrano {

Result<std::string> publisherKeyOf(const std::filesystem::path&) {
    return fail("此系统不检查程序的数字签名");
}

std::optional<std::string> ownPublisherKey() {
    return std::nullopt;
}

}  // namespace veltrano
