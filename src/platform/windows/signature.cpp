// BCrypt: the point as an ECC public key blob, the SHA-256 of the message, the raw r||s as it is.
#include <array>
#include <string>

#include "platform/signature.hpp"
#include "platform/windows/bcrypt_handles.hpp"

namespace veltrano {
namespace {

using Algorithm = win::BcryptAlgorithm;
using KeyHandle = win::BcryptKey;

// Hashes in a single BCryptHash call, so no hash object has to be created or released. The &&
// stops before hashing if the provider did not open, and false means that `digest` must not be
// used.
bool sha256(std::string_view message, std::array<UCHAR, 32>& digest) {
    Algorithm alg;
    return BCRYPT_SUCCESS(
               BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
           BCRYPT_SUCCESS(BCryptHash(alg.h, nullptr, 0,
                                     reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
                                     static_cast<ULONG>(message.size()), digest.data(),
                                     static_cast<ULONG>(digest.size())));
}

}  // namespace

bool p256SignatureHolds(std::string_view publicKey, std::string_view message,
                        std::string_view signature) {
    // Both lengths are settled first: the header below promises 32 bytes for each coordinate, and
    // BCrypt would read the appended point by that promise.
    if (publicKey.size() != kP256PointSize || signature.size() != kP256SignatureSize) return false;
    std::array<UCHAR, 32> digest{};
    if (!sha256(message, digest)) return false;
    // An ECC public blob is the header followed directly by X and Y: 8 bytes, then 32 + 32, makes
    // 72.
    std::string blob(sizeof(BCRYPT_ECCKEY_BLOB), '\0');
    const BCRYPT_ECCKEY_BLOB header{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
    blob.replace(0, sizeof header, reinterpret_cast<const char*>(&header), sizeof header);
    blob += publicKey;
    Algorithm alg;
    // Declared after `alg`, so the key is destroyed before the provider it was imported through.
    KeyHandle key;
    // BCryptVerifySignature takes a non-const pointer, hence a copy of the caller's view.
    std::string sig(signature);
    // A failed open, a rejected key and a mismatched signature all give the same false; the caller
    // cannot tell them apart.
    return BCRYPT_SUCCESS(
               BCryptOpenAlgorithmProvider(&alg.h, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0)) &&
           BCRYPT_SUCCESS(BCryptImportKeyPair(alg.h, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key.h,
                                              reinterpret_cast<PUCHAR>(blob.data()),
                                              static_cast<ULONG>(blob.size()), 0)) &&
           BCRYPT_SUCCESS(BCryptVerifySignature(
               key.h, nullptr, digest.data(), static_cast<ULONG>(digest.size()),
               reinterpret_cast<PUCHAR>(sig.data()), static_cast<ULONG>(sig.size()), 0));
}

}  // namespace veltrano
