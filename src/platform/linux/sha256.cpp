/*
 * Computes SHA-256 digests as lowercase hex through OpenSSL's EVP interface, either in one call or
 * piece by piece. The incremental form shares one ok flag between setup, update and finish, so
 * after a failed step the later ones are skipped and the result is an empty string.
 */
#include <openssl/evp.h>

#include <array>

#include "platform/sha256.hpp"

namespace veltrano {
namespace {

std::string hexOf(const unsigned char* digest, unsigned int len) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < len; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &len, EVP_sha256(), nullptr);
    return hexOf(digest.data(), len);
}

struct Sha256::Native {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), EVP_MD_CTX_free};
    // Has to stay below ctx: members initialise in declaration order, and this initialiser uses
    // ctx.
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
};

Sha256::Sha256() : native_(std::make_unique<Native>()) {}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (native_->ok)
        native_->ok = EVP_DigestUpdate(native_->ctx.get(), bytes.data(), bytes.size()) == 1;
}

std::string Sha256::hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int len = 0;
    if (!native_->ok || EVP_DigestFinal_ex(native_->ctx.get(), digest.data(), &len) != 1) return {};
    // Finalising uses up the context, so later updates do nothing and another hex() returns an
    // empty string.
    native_->ok = false;
    return hexOf(digest.data(), len);
}

}  // namespace veltrano
