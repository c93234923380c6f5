#pragma once
// Release signatures: ECDSA on the P-256 curve over the SHA-256 of a file's exact bytes, checked
// with the system's own cryptography (OpenSSL here, BCrypt on Windows).
#include <string_view>

namespace veltrano {

inline constexpr std::size_t kP256PointSize = 64;      // the public key: X then Y, 32 bytes each
inline constexpr std::size_t kP256SignatureSize = 64;  // r then s, 32 bytes each, big-endian

// True only when `signature` is the right size and, under `publicKey` (a point on the curve),
// signs exactly `message`. Any malformed input is simply false.
bool p256SignatureHolds(std::string_view publicKey, std::string_view message,
                        std::string_view signature);

}  // namespace veltrano
