#pragma once
// The stand-in signs its manifests the way the release script does, with the test run's key, or
// spoils the signature on demand.
#include <optional>
#include <string>
#include <vector>

namespace standin {

struct Signing {
    std::string keyPem;  // the P-256 private key in PEM; empty: no signature files at all
    // signed, unsigned, other-key, other-bytes, truncated, oversized (README lists them).
    std::string mode = "signed";
};

const std::vector<std::string>& signingModes();

// The ".sig" file served beside a manifest of `bytes`; nothing when none is served.
std::optional<std::string> signatureFile(const Signing& signing, const std::string& bytes);

// base64 of r||s of the key's signature over `bytes`, and a line break; empty when it cannot sign.
std::string signWith(const std::string& keyPem, const std::string& bytes);

// A fresh P-256 private key in PEM.
std::string newSigningKey();

// The key's public point as a build takes it: base64 of X||Y; empty when it is not a P-256 key.
std::string publicPoint(const std::string& keyPem);

}  // namespace standin
