#pragma once
// Owners of the CNG handles the hashing and the signature check open.
#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

namespace veltrano::win {

template <class Handle, auto Release>
struct BcryptOwner {
    Handle h = nullptr;
    BcryptOwner() = default;
    BcryptOwner(const BcryptOwner&) = delete;
    BcryptOwner& operator=(const BcryptOwner&) = delete;
    ~BcryptOwner() {
        if (h != nullptr) Release(h);
    }
};

inline NTSTATUS closeAlgorithm(BCRYPT_ALG_HANDLE h) {
    return BCryptCloseAlgorithmProvider(h, 0);
}

using BcryptAlgorithm = BcryptOwner<BCRYPT_ALG_HANDLE, closeAlgorithm>;
using BcryptHash = BcryptOwner<BCRYPT_HASH_HANDLE, BCryptDestroyHash>;
using BcryptKey = BcryptOwner<BCRYPT_KEY_HANDLE, BCryptDestroyKey>;

}  // namespace veltrano::win
