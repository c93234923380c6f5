#pragma once
// The public point of the key that signs this build's releases (base64 of X||Y), set when the
// build is configured; empty in a build that checks no release signature and must not ship.
namespace veltrano {

[[nodiscard]] const char* releasePublicKey();

}  // namespace veltrano
