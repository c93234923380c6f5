// WinVerifyTrust with the Authenticode policy: no window, no revocation fetch, then the signer's
// certificate from the provider's state, which is closed again when the check ends.
#include <windows.h>

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <string>

#include "platform/publisher.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

// The verification's state, held open while the signer is read and closed on every path.
class TrustCheck {
  public:
    // data_ points to file_, which points into path_, so all three must stay in place until the
    // destructor has made the closing call.
    explicit TrustCheck(const std::filesystem::path& file) : path_(win::widePath(file)) {
        file_.cbStruct = sizeof file_;
        file_.pcwszFilePath = path_.c_str();
        data_.cbStruct = sizeof data_;
        data_.dwUIChoice = WTD_UI_NONE;
        data_.fdwRevocationChecks = WTD_REVOKE_NONE;
        data_.dwUnionChoice = WTD_CHOICE_FILE;
        data_.pFile = &file_;
        // Keeps the provider's state open after the call, which is what lets signer() read from
        // it.
        data_.dwStateAction = WTD_STATEACTION_VERIFY;
        data_.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL | WTD_REVOCATION_CHECK_NONE;
        // INVALID_HANDLE_VALUE in place of a window tells WinVerifyTrust that there is no
        // interactive user.
        status_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }
    // A copy would point into the original's members and close the same state twice.
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;
    // The close call needs the same action and data as the verification. Certificates obtained
    // from signer() are no longer valid after it.
    ~TrustCheck() {
        data_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &data_);
    }

    [[nodiscard]] LONG status() const { return status_; }

    // The leaf certificate of the first signer; null when the provider kept none.
    [[nodiscard]] const CERT_CONTEXT* signer() const {
        CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* sgnr =
            provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* cert = sgnr ? WTHelperGetProvCertFromChain(sgnr, 0) : nullptr;
        return cert ? cert->pCert : nullptr;
    }

  private:
    std::wstring path_;
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    WINTRUST_FILE_INFO file_{};
    WINTRUST_DATA data_{};
    LONG status_ = 0;
};

}  // namespace

Result<std::string> publisherKeyOf(const std::filesystem::path& file) {
    // Must live until the key has been copied, since the certificate belongs to its state.
    const TrustCheck check(file);
    if (check.status() != ERROR_SUCCESS)
        return fail(win::systemError("数字签名无效", static_cast<DWORD>(check.status())));
    const CERT_CONTEXT* cert = check.signer();
    if (!cert || !cert->pCertInfo) return fail("数字签名中没有签名者的证书");
    const CERT_PUBLIC_KEY_INFO& key = cert->pCertInfo->SubjectPublicKeyInfo;
    // The identity is the key algorithm's object identifier, a zero byte and the raw key bytes. An
    // RSA key starts with "1.2.840.113549.1.1.1", so its key bytes begin at offset 21. The result
    // is binary, to be compared whole and not printed. It depends on the key alone, so a renewed
    // certificate with the same key gives the same identity.
    std::string identity = key.Algorithm.pszObjId ? key.Algorithm.pszObjId : "";
    identity.push_back('\0');
    identity.append(reinterpret_cast<const char*>(key.PublicKey.pbData), key.PublicKey.cbData);
    return identity;
}

std::optional<std::string> ownPublisherKey() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return std::nullopt;
        // A result equal to the buffer size means the path was cut off, so the buffer doubles
        // (260, 520, 1040) until the path fits.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    auto key = publisherKeyOf(std::filesystem::path(path));
    if (!key) return std::nullopt;
    return *key;
}

}  // namespace veltrano
