#pragma once
// The detached signature beside a release manifest ("<manifest>.sig", from the same folder): the
// base64 of the 64-byte r||s of an ECDSA P-256 signature over the SHA-256 of the manifest's exact
// bytes, optionally followed by one line break. A build that trusts a release key runs nothing the
// key has not vouched for; a build without one checks nothing.
#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/context.hpp"
#include "platform/http.hpp"

namespace veltrano {

inline constexpr std::size_t kSignatureFileLimit = 1024;

// Every way a signature fails: missing, unreadable, oversized, malformed or wrong.
const Error& errReleaseSignature();

// The 64 bytes a signature file holds; empty when the text is not of the documented form.
std::string signatureBytes(std::string_view text);

// Checks `manifest`, fetched from `manifestUrl`, against the signature beside it under
// `publicKey` (base64 of the point X||Y). An empty key passes everything; a key that is not a
// point passes nothing.
[[nodiscard]] Status checkReleaseSignature(HttpClient& http, const Context& ctx,
                                           const std::string& manifestUrl,
                                           std::string_view manifest, std::string_view publicKey);

}  // namespace veltrano
