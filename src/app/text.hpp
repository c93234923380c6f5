#pragma once
#include <string>
#include <string_view>

namespace veltrano {

// Drops white space in the Unicode sense (ASCII spaces and controls, no-break and ideographic
// spaces, line and paragraph separators) from both ends of UTF-8 text.
std::string_view trimSpace(std::string_view text);

// printf-style "%s"/"%d" replacement, left to right; spare markers stay as they are.
std::string format(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace veltrano
