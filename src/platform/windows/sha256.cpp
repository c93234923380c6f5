// SHA-256 on the system's CNG provider.
#include <array>
#include <memory>

#include "platform/sha256.hpp"
#include "platform/windows/bcrypt_handles.hpp"

namespace veltrano {
namespace {
using Algorithm = win::BcryptAlgorithm;
using Hash = win::BcryptHash;
}  // namespace

// hash is declared after alg and so is destroyed first, while its provider is still open.
struct Sha256::Native {
    Algorithm alg;
    Hash hash;
    bool ok = false;
};

// The constructor does not report failure: ok stays false, update() then does nothing and hex()
// returns an empty string.
Sha256::Sha256() : native_(std::make_unique<Native>()) {
    native_->ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(
                      &native_->alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
                  BCRYPT_SUCCESS(BCryptCreateHash(native_->alg.h, &native_->hash.h, nullptr, 0,
                                                  nullptr, 0, 0));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB a call.
    while (native_->ok && !bytes.empty()) {
        // Pieces of at most 1 GiB: 2.5 GiB goes in as 1, 1 and 0.5.
        const ULONG n = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<ULONG>(bytes.size());
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        native_->ok = BCRYPT_SUCCESS(BCryptHashData(native_->hash.h, data, n, 0));
        bytes.remove_prefix(n);
    }
}

std::string Sha256::hex() {
    std::array<unsigned char, 32> digest{};
    if (!native_->ok || !BCRYPT_SUCCESS(BCryptFinishHash(native_->hash.h, digest.data(), 32, 0)))
        return {};
    // A finished hash takes no more data, so the object is spent: a second hex() gives an empty
    // string.
    native_->ok = false;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : digest) {
        // High half first: 0xA7 becomes "a7", and the 32 bytes make 64 characters.
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

// Empty input still gives a full digest; an empty result means that the system call failed.
std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.update(bytes);
    return digest.hex();
}

}  // namespace veltrano
