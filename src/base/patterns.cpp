/*
 * Holds the process's text patterns, each compiled on the first call of its function and then
 * shared by reference. A length limit in bytes guards each match, so a change to a pattern's
 * repeat counts needs the same change in its limit. Versions are compared only after both have
 * matched, which lets the number parsing go without error checks.
 */
#include "base/patterns.hpp"

#include <array>
#include <charconv>

namespace veltrano {

Pattern::Pattern(const char* text, std::size_t maxLength)
    : re_(text, std::regex::ECMAScript | std::regex::optimize), maxLength_(maxLength) {}

bool Pattern::matches(std::string_view text) const {
    return text.size() <= maxLength_ && std::regex_match(text.begin(), text.end(), re_);
}

// The groups are iterators into `text`, so the characters it views must outlive the result.
std::match_results<std::string_view::const_iterator> Pattern::match(std::string_view text) const {
    std::match_results<std::string_view::const_iterator> m;
    if (text.size() <= maxLength_) std::regex_match(text.begin(), text.end(), m, re_);
    return m;
}

// Each limit is the longest text its pattern can match.
const Pattern& claudeModelPattern() {
    static const Pattern p("^claude-[A-Za-z0-9][A-Za-z0-9._-]{0,127}$", 7 + 1 + 127);
    return p;
}
const Pattern& apiKeyPattern() {
    static const Pattern p("^sk-[A-Za-z0-9._-]{8,500}$", 3 + 500);
    return p;
}
const Pattern& imageReleaseFolderPattern() {
    // The first group is the version with its "v"; the suffix is not captured. The limit adds 15
    // for "v" with three four-digit numbers and two dots, 10 for "-upstream-" and 40 for the hex
    // digits.
    static const Pattern p("^(v[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4})(?:-upstream-[0-9a-f]{7,40})?$",
                           15 + 10 + 40);
    return p;
}
const Pattern& modelSlugPattern() {
    static const Pattern p("^[a-z0-9][a-z0-9_\\.:-]{0,127}$", 128);
    return p;
}
const Pattern& versionPattern() {
    static const Pattern p("^[0-9]{1,4}\\.[0-9]{1,4}\\.[0-9]{1,4}$", 14);
    return p;
}
const Pattern& sha256Pattern() {
    static const Pattern p("^[0-9a-f]{64}$", 64);
    return p;
}

namespace {
std::array<int, 3> versionGroups(std::string_view v) {
    std::array<int, 3> out{};
    const char* at = v.data();
    const char* end = v.data() + v.size();
    for (int& g : out) {
        at = std::from_chars(at, end, g).ptr;
        if (at != end) ++at;  // the "."
    }
    return out;
}
}  // namespace

bool versionAfter(std::string_view a, std::string_view b) {
    if (!versionPattern().matches(a) || !versionPattern().matches(b)) return false;
    return versionGroups(a) > versionGroups(b);
}

}  // namespace veltrano
