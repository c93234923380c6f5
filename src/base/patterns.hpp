#pragma once
// The six text patterns, compiled once for the process. Every test is a whole-text match; a text
// longer than anything the pattern can match is refused before the regex engine sees it, because
// the engine recurses per character and a pasted clipboard can hold megabytes.
#include <cstddef>
#include <regex>
#include <string>
#include <string_view>

namespace veltrano {

class Pattern {
  public:
    Pattern(const char* text, std::size_t maxLength);
    bool matches(std::string_view text) const;
    // The whole-text match with its groups; empty when the text does not match.
    std::match_results<std::string_view::const_iterator> match(std::string_view text) const;

  private:
    std::regex re_;
    std::size_t maxLength_;
};

const Pattern& claudeModelPattern();
const Pattern& apiKeyPattern();
const Pattern& imageReleaseFolderPattern();
const Pattern& modelSlugPattern();
const Pattern& versionPattern();
const Pattern& sha256Pattern();

// True when version `a` comes strictly after `b`, comparing the three groups as numbers; false when
// either is not a version.
bool versionAfter(std::string_view a, std::string_view b);

}  // namespace veltrano
