/*
 * Checks that a file was signed with a given key, by default the running program's own; without an
 * own key the function is empty and must not be called.
 */
#include "platform/publisher.hpp"

namespace veltrano {

PublisherCheck publisherCheck(std::string publisherKey) {
    return [key = std::move(publisherKey)](const std::filesystem::path& file) -> Status {
        auto signer = publisherKeyOf(file);
        if (!signer) return fail(signer.error());
        if (*signer != key) return fail("签名者不是本程序的发布者");
        return {};
    };
}

PublisherCheck ownPublisherCheck() {
    auto own = ownPublisherKey();
    if (!own) return {};
    return publisherCheck(std::move(*own));
}

}  // namespace veltrano
