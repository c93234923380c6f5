// Where distributions keep the CA bundle, and the OpenSSL variables that move it.
#include <array>
#include <fstream>
#include <system_error>

#include "platform/environment.hpp"
#include "platform/trust_store.hpp"

namespace veltrano {
namespace {

// Debian and Ubuntu; the RHEL family (RHEL, Rocky, Alma, Fedora); SUSE; Alpine.
constexpr std::array<const char*, 4> kBundles = {"/etc/ssl/certs/ca-certificates.crt",
                                                 "/etc/pki/tls/certs/ca-bundle.crt",
                                                 "/etc/ssl/ca-bundle.pem", "/etc/ssl/cert.pem"};

// A bundle is a file with at least one PEM certificate in its first 16 MiB, read a piece at a time
// (the marker may straddle two pieces).
bool holdsPemCertificate(const std::filesystem::path& file) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    const std::string marker = "-----BEGIN CERTIFICATE-----";
    std::string window;
    std::array<char, std::size_t{64} * 1024> piece{};
    for (std::size_t read = 0; in && read < (16U << 20U); read += piece.size()) {
        in.read(piece.data(), piece.size());
        window.append(piece.data(), static_cast<std::size_t>(in.gcount()));
        if (window.find(marker) != std::string::npos) return true;
        window.erase(0, window.size() > marker.size() ? window.size() - marker.size() : 0);
    }
    return false;
}

// True when at least one of the ':'-separated folders exists.
bool anyFolder(const std::string& folders) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = folders.find(':', start);
        std::error_code ec;
        if (std::filesystem::is_directory(folders.substr(start, end - start), ec)) return true;
        if (end == std::string::npos) return false;
        start = end + 1;
    }
}

std::unexpected<Error> unusable(const std::string& sentence) {
    return fail(Error(sentence).as(errNoTrustedCertificates()));
}

}  // namespace

Result<TrustStore> systemTrustStore() {
    TrustStore store;
    const std::string file = environmentValue("SSL_CERT_FILE");
    const std::string folders = environmentValue("SSL_CERT_DIR");
    const std::string fix = "，无法验证 HTTPS 连接：请改正这个变量，或删除它以使用系统的证书。";
    if (!file.empty()) {
        std::error_code ec;
        if (!std::filesystem::exists(file, ec))
            return unusable("SSL_CERT_FILE 指向的 " + file + " 不存在" + fix);
        if (!holdsPemCertificate(file))
            return unusable("SSL_CERT_FILE 指向的 " + file + " 不是 PEM 格式的证书文件" + fix);
        store.file = file;
    }
    if (!folders.empty()) {
        if (!anyFolder(folders))
            return unusable("SSL_CERT_DIR 指向的 " + folders + " 不是文件夹" + fix);
        store.folders = folders;
    }
    if (!store.file.empty() || !store.folders.empty()) return store;
    std::string looked;
    for (const char* bundle : kBundles) {
        if (holdsPemCertificate(bundle)) return TrustStore{bundle, {}};
        looked += (looked.empty() ? "" : "、") + std::string(bundle);
    }
    return unusable("找不到系统的 CA 证书（查找了 " + looked +
                    "），无法验证 HTTPS 连接：请安装 ca-certificates 软件包，或用 SSL_CERT_FILE "
                    "指定证书文件。");
}

}  // namespace veltrano
