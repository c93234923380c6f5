/*
 * Returns the build's configured key, so callers need not include release_point.hpp.
 */
#include "app/release_key.hpp"

#include "app/release_point.hpp"

namespace veltrano {

const char* releasePublicKey() {
    return deployment::kReleasePublicKey;
}

}  // namespace veltrano
