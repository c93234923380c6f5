// A connect-only exchange through libcurl: its resolver (c-ares) reads /etc/hosts and
// /etc/resolv.conf itself, so the static server program never loads the host's NSS modules the way
// getaddrinfo would; its connect has a deadline of its own.
#include <cstring>

#include "platform/linux/curl_handle.hpp"
#include "platform/network.hpp"

namespace veltrano {
namespace {

// The host as a URL's authority: an IPv6 address goes in brackets.
std::string authority(const std::string& host, std::uint16_t port) {
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

Status tcpReachable(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    const CurlHandle h = newCurlHandle();
    if (!h) return fail("cannot create a connection handle");
    const std::string url = "http://" + authority(host, port) + "/";
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_CONNECT_ONLY, 1L);
    // What is checked is this address itself, never a proxy in front of it.
    curl_easy_setopt(h.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
    curl_easy_setopt(h.get(), CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = curl_easy_perform(h.get());
    if (rc == CURLE_OK) return {};
    if (rc == CURLE_OPERATION_TIMEDOUT) return fail(errConnectTimedOut());
    if (rc == CURLE_COULDNT_RESOLVE_HOST) return fail("cannot resolve " + host);
    long osError = 0;
    curl_easy_getinfo(h.get(), CURLINFO_OS_ERRNO, &osError);
    if (osError != 0) return fail(std::strerror(static_cast<int>(osError)));
    return fail(curl_easy_strerror(rc));
}

}  // namespace veltrano
