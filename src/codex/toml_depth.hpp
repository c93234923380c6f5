#pragma once
// How deeply a TOML document nests, counted before it is parsed: the TOML reader (and our writer)
// recurse once per level, and a small file can nest deep enough to exhaust a thread's stack.
#include <cstddef>
#include <string_view>

namespace veltrano {

// Deeper documents are refused as invalid. Real configuration files nest a handful of levels; the
// limit leaves ample room on a 1 MB Windows thread stack.
inline constexpr std::size_t kMaxTomlDepth = 128;

// The deepest nesting in `t`: open arrays and inline tables, plus the segments of the dotted key
// or table header being read at that point. Strings and comments are skipped.
std::size_t tomlNestingDepth(std::string_view t);

}  // namespace veltrano
