#pragma once
// The seam between our UTF-8 text and Windows' UTF-16. It sits in the leaf library beside base/,
// so that the image tool converts exactly as the assistant does.
#include <string>
#include <string_view>

namespace veltrano::win {

// Input that is not valid UTF-8 (or UTF-16) comes out with U+FFFD in its place.
std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

}  // namespace veltrano::win
