#pragma once
// The certificates TLS trusts. On Windows that is the system's store, which WinHTTP reads itself;
// on Linux the program is one static file that may run on any distribution, so it looks for the
// bundle where distributions keep it instead of where the build machine's OpenSSL did.
#include <filesystem>

#include "base/error.hpp"

namespace veltrano {

// Empty members: the system's own store. Either or both may be set.
struct TrustStore {
    std::filesystem::path file;  // a PEM bundle
    std::string folders;         // hashed certificate folders, ':'-separated as OpenSSL reads them
};

// SSL_CERT_FILE and SSL_CERT_DIR when set, else the first bundle found where Debian and Ubuntu,
// the RHEL family, SUSE and Alpine keep it. Fails, as errNoTrustedCertificates, with one sentence
// that names a variable pointing at nothing usable, or every place it looked.
[[nodiscard]] Result<TrustStore> systemTrustStore();

// The kind of that failure: a request that could not start for want of trusted certificates,
// whose sentence callers show instead of a sentence of their own about the network.
const Error& errNoTrustedCertificates();

}  // namespace veltrano
