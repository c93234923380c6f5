#include "codex/wslenv.hpp"

#include "base/text.hpp"

namespace veltrano {

bool wslEnvNames(std::string_view list, std::string_view variable) {
    const std::string wanted = lowerAscii(variable);
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(':', at);
        if (end == std::string_view::npos) end = list.size();
        std::string_view entry = list.substr(at, end - at);
        entry = entry.substr(0, entry.find('/'));
        if (lowerAscii(trimSpace(entry)) == wanted) return true;
        at = end + 1;
    }
    return false;
}

std::optional<std::string> wslEnvWith(std::string_view list, std::string_view entry) {
    if (wslEnvNames(list, entry.substr(0, entry.find('/')))) return std::nullopt;
    std::string out(list);
    if (!out.empty() && !out.ends_with(':')) out += ':';
    out += entry;
    return out;
}

}  // namespace veltrano
