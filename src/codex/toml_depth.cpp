#include "codex/toml_depth.hpp"

#include <algorithm>
#include <string>

namespace veltrano {
namespace {

// Where a string that starts at `i` ends (one past its closing quote), or the text's end.
std::size_t skipString(std::string_view t, std::size_t i) {
    const char q = t[i];
    const bool multi = t.substr(i, 3) == std::string(3, q);
    std::size_t at = i + (multi ? 3 : 1);
    while (at < t.size()) {
        if (q == '"' && t[at] == '\\') {
            at += 2;
            continue;
        }
        if (multi && t.substr(at, 3) == std::string(3, q)) {
            at += 3;
            while (at < t.size() && t[at] == q) ++at;  // up to two quotes may close the content
            return at;
        }
        if (!multi && (t[at] == q || t[at] == '\n')) return at + 1;
        ++at;
    }
    return at;
}

}  // namespace

std::size_t tomlNestingDepth(std::string_view t) {
    std::string open;          // the brackets and braces now open, innermost last
    std::size_t segments = 1;  // of the key being read
    bool inKey = true;  // at a line start, in a header, or after "{" or "," of an inline table
    std::size_t deepest = 0;
    for (std::size_t i = 0; i < t.size();) {
        const char c = t[i];
        if (c == '"' || c == '\'') {
            i = skipString(t, i);
            continue;
        }
        if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
            continue;
        }
        const bool keyStarts = (c == '\n' && open.empty()) || c == '{' ||
                               (c == ',' && !open.empty() && open.back() == '{');
        if (c == '[' || c == '{') {
            open += c;
        } else if (c == ']' || c == '}') {
            if (!open.empty()) open.pop_back();
        } else if (c == '.' && inKey) {
            ++segments;
        } else if (c == '=' && inKey) {
            inKey = false;
        }
        if (keyStarts) {
            inKey = true;
            segments = 1;
        }
        deepest = std::max(deepest, open.size() + (inKey ? segments : 0));
        ++i;
    }
    return deepest;
}

}  // namespace veltrano
