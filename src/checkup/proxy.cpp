/*
 * Parses proxy addresses, tests whether they can be reached over TCP, and picks the one that
 * applies to a URL. checkProxy puts the display form into its sentence, then parses the full text
 * and tries the host and port, so an unparsable address is reported without touching the network.
 * proxyFor works apart from that: it returns the text as found, trimmed but not parsed.
 */
#include "checkup/proxy.hpp"

#include <charconv>

#include "base/text.hpp"
#include "platform/network.hpp"

namespace veltrano {

const std::vector<std::string>& proxyVariableNames() {
    static const std::vector<std::string> names = {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY",
                                                   "http_proxy",  "ALL_PROXY",   "all_proxy"};
    return names;
}

Result<ProxyAddress> parseProxy(std::string_view text) {
    const Error bad("代理地址无法解析");
    std::string_view rest = trimSpace(text);
    ProxyAddress out{"http", {}, 0};
    if (const auto at = rest.find("://"); at != std::string_view::npos) {
        out.scheme = lowerAscii(rest.substr(0, at));
        rest.remove_prefix(at + 3);
    }
    if (out.scheme != "http" && out.scheme != "https" && !out.scheme.starts_with("socks"))
        return fail(bad);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    // The last @ is the separator, since a password may itself contain one.
    if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    std::string_view port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) return fail(bad);
        out.host = std::string(rest.substr(1, close - 1));
        rest.remove_prefix(close + 1);
        // After the bracket only a port may follow, so "[::1]8080" is refused.
        if (!rest.empty() && !rest.starts_with(':')) return fail(bad);
        if (!rest.empty()) port = rest.substr(1);
    } else {
        // An IPv6 address without brackets fails: "::1" leaves an empty host, and "fe80::1" leaves
        // ":1" as the port.
        const auto colon = rest.find(':');
        out.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (out.host.empty() || out.host.find_first_of(" \t") != std::string::npos) return fail(bad);
    // Also taken for a trailing colon, as in "host:".
    if (port.empty()) {
        out.port = out.scheme == "https" ? 443 : out.scheme.starts_with("socks") ? 1080 : 80;
        return out;
    }
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses "80x", which from_chars would read as 80; the range check makes the
    // cast to 16 bits lossless.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535)
        return fail(bad);
    out.port = static_cast<std::uint16_t>(value);
    return out;
}

std::string shownProxy(std::string_view text) {
    std::string s(trimSpace(text));
    const auto scheme = s.find("://");
    const auto start = scheme == std::string::npos ? 0 : scheme + 3;
    const auto at = s.find('@', start);
    const auto slash = s.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash))
        s.erase(start, at + 1 - start);
    return s;
}

Finding checkProxy(const std::string& where, const std::string& name, const std::string& text,
                   std::chrono::milliseconds limit) {
    const std::string said = where + "中的 " + name + "（" + shownProxy(text) + "）";
    auto address = parseProxy(text);
    if (!address) return {"proxy", Level::Problem, said + "无法解析；客户端会连不上网关。", {}, {}};
    auto reached = tcpReachable(address->host, address->port, limit);
    if (!reached)
        return {"proxy",
                Level::Problem,
                said + "连不上（" +
                    (reached.error().is(errConnectTimedOut()) ? std::string("3 秒内没有应答")
                                                              : reached.error().text()) +
                    "）；客户端会一直等待，不会报错。",
                {},
                {}};
    return {"proxy", Level::Ok, said + "可以连接。", {}, {}};
}

std::string proxyFor(const std::string& url,
                     const std::function<std::string(const std::string&)>& lookup) {
    static const std::vector<std::string> kSecure = {"HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                                     "all_proxy"};
    static const std::vector<std::string> kPlain = {"HTTP_PROXY", "http_proxy", "ALL_PROXY",
                                                    "all_proxy"};
    for (const auto& name : url.starts_with("https:") ? kSecure : kPlain) {
        // A blank variable counts as unset, so a blank HTTPS_PROXY lets https_proxy or ALL_PROXY
        // decide.
        std::string value(trimSpace(lookup(name)));
        if (!value.empty()) return value;
    }
    return {};
}

}  // namespace veltrano
