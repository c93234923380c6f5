/*
 * Makes ECDSA signatures with P-256 keys through OpenSSL, and spoils them on demand. Each call
 * parses its PEM key afresh; signing gives DER, which is unpacked into fixed-width r||s and
 * returned as base64 text. The mode then decides whether a manifest gets its proper signature, a
 * damaged one or none. OpenSSL failures come back as empty strings, so callers must look at the
 * result.
 */
#include "signing.hpp"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "base/base64.hpp"

namespace standin {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Key readKey(const std::string& pem) {
    // The BIO reads the PEM text in place, so `pem` must outlive it. Text that cannot be parsed
    // gives a null Key, which both callers test for.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    return Key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr,
               EVP_PKEY_free);
}

// The DER signature as r||s, each padded to 32 bytes.
std::string rawOf(const unsigned char* der, std::size_t size) {
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &der, static_cast<long>(size)), ECDSA_SIG_free);
    if (!sig) return {};
    std::string raw(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    // About one number in 256 has a leading zero byte. Without the padding it would come out as 31
    // bytes and r and s would no longer sit at fixed offsets.
    if (BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), out, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), out + 32, 32) != 32)
        return {};
    return raw;
}

}  // namespace

const std::vector<std::string>& signingModes() {
    static const std::vector<std::string> modes = {"signed",      "unsigned",  "other-key",
                                                   "other-bytes", "truncated", "oversized"};
    return modes;
}

std::string signWith(const std::string& keyPem, const std::string& bytes) {
    const Key key = readKey(keyPem);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::size_t size = 0;
    if (!key || !ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
        return {};
    std::string der(size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    // The first call gave an upper bound for `size`; this one sets it to the DER length actually
    // written, which varies between signatures.
    if (EVP_DigestSign(ctx.get(), out, &size, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1)
        return {};
    const std::string raw = rawOf(out, size);
    return raw.empty() ? std::string() : veltrano::base64Encode(raw) + "\n";
}

std::string newSigningKey() {
    const Key key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!key || !bio ||
        PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    char* data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(n));
}

std::string publicPoint(const std::string& keyPem) {
    const Key key = readKey(keyPem);
    std::string point(65, '\0');
    std::size_t size = 0;
    // An uncompressed point is 0x04, X and Y: 1 + 32 + 32 = 65 bytes. A longer point does not fit
    // the buffer and fails the call.
    if (!key ||
        EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY,
                                        reinterpret_cast<unsigned char*>(point.data()),
                                        point.size(), &size) != 1 ||
        size != 65 || point[0] != '\x04')
        return {};
    return veltrano::base64Encode(std::string_view(point).substr(1));
}

// A proper signature is 64 bytes, so 88 base64 characters and a line break: 89. "truncated" keeps
// 80 of them, "oversized" makes 2137. A key that cannot sign still yields a present but empty
// file, not nullopt.
std::optional<std::string> signatureFile(const Signing& signing, const std::string& bytes) {
    const std::string& mode = signing.mode;
    if (signing.keyPem.empty() || mode == "unsigned") return std::nullopt;
    if (mode == "other-key") return signWith(newSigningKey(), bytes);
    if (mode == "other-bytes") return signWith(signing.keyPem, bytes + " ");
    if (mode == "truncated") return signWith(signing.keyPem, bytes).substr(0, 80);
    if (mode == "oversized") return signWith(signing.keyPem, bytes) + std::string(2048, '\n');
    return signWith(signing.keyPem, bytes);
}

}  // namespace standin
