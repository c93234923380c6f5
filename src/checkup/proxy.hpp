#pragma once
// Proxy settings as the clients read them: HTTPS_PROXY, HTTP_PROXY and ALL_PROXY in either case,
// an address with or without a scheme. A proxy that takes no connections makes a client wait
// without end, so each one is tried.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "checkup/finding.hpp"

namespace veltrano {

struct ProxyAddress {
    std::string scheme;  // "http" when none was written
    std::string host;    // without the brackets of an IPv6 address
    std::uint16_t port = 0;
};

// The proxy variables a client may read, in the order it prefers them.
const std::vector<std::string>& proxyVariableNames();

[[nodiscard]] Result<ProxyAddress> parseProxy(std::string_view text);

// The address as a sentence may show it: no user name or password.
std::string shownProxy(std::string_view text);

// The finding for the proxy `text` set as `name` in `where`: unparsable, unreachable (within
// `limit`) or reachable.
Finding checkProxy(const std::string& where, const std::string& name, const std::string& text,
                   std::chrono::milliseconds limit);

// The proxy a client would take for `url` from a lookup of variables by name; empty: none.
std::string proxyFor(const std::string& url,
                     const std::function<std::string(const std::string&)>& lookup);

}  // namespace veltrano
