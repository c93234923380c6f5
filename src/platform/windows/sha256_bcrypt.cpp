// SHA-256 on the system's CNG provider.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <array>

#include "platform/sha256.hpp"

namespace veltrano {
namespace {

struct Algorithm {
    BCRYPT_ALG_HANDLE h = nullptr;
    ~Algorithm() {
        if (h != nullptr) BCryptCloseAlgorithmProvider(h, 0);
    }
};
// The null check lets an object whose handle was never created go out of scope without a call.
struct Hash {
    BCRYPT_HASH_HANDLE h = nullptr;
    ~Hash() {
        if (h != nullptr) BCryptDestroyHash(h);
    }
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    // Declared before hash, so that the hash is destroyed first and the provider closed after it.
    Algorithm alg;
    Hash hash;
    std::array<unsigned char, 32> digest{};
    // The second call needs the handle from the first, and || skips it when the first fails.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(alg.h, &hash.h, nullptr, 0, nullptr, 0, 0)))
        return {};
    // BCryptHashData takes at most 4 GiB a call.
    while (!bytes.empty()) {
        const ULONG n = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        // A failed piece ends the whole computation, so no digest of partial input is returned.
        if (!BCRYPT_SUCCESS(BCryptHashData(hash.h, data, n, 0))) return {};
        bytes.remove_prefix(n);
    }
    if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.h, digest.data(), 32, 0))) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // The upper four bits come first: 0x0F gives "0f", keeping the leading zero.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

}  // namespace veltrano
