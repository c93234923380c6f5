/*
 * Fetches the signature published beside a manifest and accepts the manifest only when that
 * signature holds under the given key, with one fixed error for each failure.
 */
#include "signing/release_signature.hpp"

#include "base/base64.hpp"
#include "platform/signature.hpp"

namespace veltrano {

const Error& errReleaseSignature() {
    static const Error e("release signature missing or wrong");
    return e;
}

std::string signatureBytes(std::string_view text) {
    // The two-character break is tried first: a text ending in "\r\n" also ends in '\n' and would
    // otherwise keep its '\r'.
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    auto bytes = base64Decode(text);
    if (!bytes || bytes->size() != kP256SignatureSize) return {};
    return *bytes;
}

Status checkReleaseSignature(HttpClient& http, const Context& ctx, const std::string& manifestUrl,
                             std::string_view manifest, std::string_view publicKey) {
    if (publicKey.empty()) return {};
    const auto key = base64Decode(publicKey);
    // Asking for one byte past the limit lets a body of 1025 bytes be told from one of exactly
    // 1024.
    auto response = http.get(ctx, manifestUrl + ".sig", {{"Cache-Control", "no-cache"}},
                             kSignatureFileLimit + 1);
    if (!key || !response || response->status != 200 || response->bodyBroken ||
        response->body.size() > kSignatureFileLimit)
        return fail(errReleaseSignature());
    if (!p256SignatureHolds(*key, manifest, signatureBytes(response->body)))
        return fail(errReleaseSignature());
    return {};
}

}  // namespace veltrano
