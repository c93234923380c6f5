#include "wsl/distributions.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "platform/child.hpp"

namespace veltrano {
namespace {

// UTF-16LE to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string fromUtf16le(std::string_view bytes) {
    std::string out;
    auto unit = [&](std::size_t i) {
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool sameName(std::string_view a, std::string_view b) {
    return lowerAscii(a) == lowerAscii(b);
}

// Why a recorded distribution is not one to connect; empty when it is.
std::string unusableWhy(const WslRecord& r) {
    if (sameName(r.name, "docker-desktop") || sameName(r.name, "docker-desktop-data"))
        return "这是 Docker Desktop 自己使用的发行版，不是用户的 Linux";
    if (r.state != 1) return "正在安装、卸载或转换，请稍后再试";
    if (r.version < 2)
        return "这是 WSL 1 发行版；请先在 PowerShell 中运行 wsl --set-version \"" + r.name +
               "\" 2 转为 WSL 2";
    if (r.defaultUid.value_or(0) == 0)
        return "默认用户是 root，没有普通登录用户；请先在其中创建用户并设为默认用户";
    return {};
}

// The names wsl.exe lists as running; none when it cannot tell (it answers non-zero then).
std::vector<std::string> runningNames(const Context& ctx, const WslHost& host) {
    ChildCommand c{host.program, {"--list", "--running", "--quiet"},
                   "",           processEnvironment(),
                   std::nullopt, true};
    auto done = runChild(ctx, c, std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (!done || done->killed || done->exitCode != 0) return {};
    return listedNames(done->out);
}

}  // namespace

std::vector<std::string> listedNames(std::string_view output) {
    const bool wide = output.size() >= 2 && (output.find('\0') != std::string_view::npos);
    std::string text = wide ? fromUtf16le(output) : std::string(output);
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = trimSpace(std::string_view(text).substr(at, end - at));
        if (!line.empty()) names.emplace_back(line);
        at = end + 1;
    }
    return names;
}

Result<std::vector<Distribution>> listDistributions(const Context& ctx, const WslHost& host) {
    if (host.program.empty()) return fail("这台电脑没有安装 WSL（找不到 wsl.exe）。");
    auto records = host.records();
    if (!records)
        return fail(Error("无法读取 WSL 发行版列表。").withDetail(records.error().text()));
    const std::vector<std::string> running = runningNames(ctx, host);
    std::vector<Distribution> out;
    for (const auto& r : *records) {
        Distribution d{r.name, r.isDefault, false, unusableWhy(r)};
        d.running =
            std::ranges::any_of(running, [&](const auto& n) { return sameName(n, r.name); });
        out.push_back(std::move(d));
    }
    return out;
}

Result<std::vector<std::string>> chooseDistributions(const std::vector<Distribution>& found,
                                                     const std::string& which) {
    std::vector<std::string> names;
    if (which == "all") {
        for (const auto& d : found)
            if (d.unusable.empty()) names.push_back(d.name);
        if (names.empty()) return fail("这台电脑没有可以连接的 WSL 发行版。");
        return names;
    }
    for (const auto& d : found) {
        if (!sameName(d.name, which)) continue;
        if (!d.unusable.empty())
            return fail("WSL 发行版“" + d.name + "”不能连接：" + d.unusable + "。");
        return std::vector<std::string>{d.name};
    }
    return fail("找不到名为“" + which + "”的 WSL 发行版。");
}

}  // namespace veltrano
