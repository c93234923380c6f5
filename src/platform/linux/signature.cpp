// OpenSSL 3: the key from its encoded point, the raw r||s made into the DER form it verifies.
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>
#include <string>

#include "platform/signature.hpp"

namespace veltrano {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Builds a P-256 public key from the bare X||Y coordinates; the result is null if OpenSSL rejects
// them.
Key publicKeyOf(std::string_view point) {
    Key none(nullptr, EVP_PKEY_free);
    const std::string encoded = "\x04" + std::string(point);  // uncompressed
    // The params only point into encoded, so it has to outlive the fromdata call below.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME,
                                         const_cast<char*>("prime256v1"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY,
                                          const_cast<char*>(encoded.data()), encoded.size()),
        OSSL_PARAM_construct_end()};
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return none;
    return Key(key, EVP_PKEY_free);
}

// r||s as the DER SEQUENCE OpenSSL verifies; empty on failure.
std::string derOf(std::string_view signature) {
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    const auto* raw = reinterpret_cast<const unsigned char*>(signature.data());
    // Bytes 0 to 31 are r and 32 to 63 are s, both big-endian. Nothing here checks the length, so
    // the caller must do it first.
    BIGNUM* r = BN_bin2bn(raw, 32, nullptr);
    BIGNUM* s = BN_bin2bn(raw + 32, 32, nullptr);
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds; on the failure path they
    // are still ours to free, and BN_free accepts null.
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1) {
        BN_free(r);
        BN_free(s);
        return {};
    }
    unsigned char* der = nullptr;
    // A null der makes OpenSSL allocate the buffer. The length varies: an r starting with byte
    // 0x80 gains a leading zero and takes 33 bytes, while leading zero bytes are dropped.
    const int n = i2d_ECDSA_SIG(sig.get(), &der);
    if (n <= 0) return {};
    std::string out(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
    OPENSSL_free(der);
    return out;
}

}  // namespace

// Takes the message itself, not its digest, since SHA-256 is applied during verification.
// Malformed input and a mismatch both give false.
bool p256SignatureHolds(std::string_view publicKey, std::string_view message,
                        std::string_view signature) {
    if (publicKey.size() != kP256PointSize || signature.size() != kP256SignatureSize) return false;
    const Key key = publicKeyOf(publicKey);
    const std::string der = derOf(signature);
    if (!key || der.empty()) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // EVP_DigestVerify returns 0 for a mismatch and may return a negative value for other errors,
    // so only a comparison with 1 keeps errors from counting as success.
    return ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
           EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.data()),
                            der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace veltrano
