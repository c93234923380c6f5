/*
 * Hashes a whole byte string with SHA-256 in one OpenSSL call and spells the digest as 64
 * lowercase hex digits, high nibble first.
 */
#include <openssl/evp.h>

#include <array>

#include "platform/sha256.hpp"

namespace veltrano {

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace veltrano
