#pragma once
// Who signed a Windows program (Authenticode). Windows itself checks the signature; the program
// uses the signer to take a new build of itself or a downloaded tool only from its own publisher.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace veltrano {

// The public key (algorithm and key bits) of the certificate that signed `file`, when the file
// carries a signature that holds. Checked without any window and without fetching revocation
// lists, so it answers offline and at once. Systems without Authenticode always fail.
[[nodiscard]] Result<std::string> publisherKeyOf(const std::filesystem::path& file);

// The signer key of the running program; nothing when it is unsigned (a developer's build) or the
// system has no Authenticode.
std::optional<std::string> ownPublisherKey();

// Empty when the file may be kept; an error when it must be removed.
using PublisherCheck = std::function<Status(const std::filesystem::path&)>;

// Accepts a file only when it is signed by the key that signed this program. No check at all
// (an empty function) when this program is unsigned.
PublisherCheck ownPublisherCheck();

// The check against a given signer key: what ownPublisherCheck builds, for tests.
PublisherCheck publisherCheck(std::string publisherKey);

}  // namespace veltrano
