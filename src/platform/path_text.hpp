#pragma once
// Whether two path texts name the same entry by their letters, as the system compares names.
#include <string_view>

namespace veltrano {

// `a` and `b` (UTF-8) equal with letter case ignored: on Windows as the system compares names
// (ordinal, every script's letters folded: "É" and "é"); elsewhere ASCII letters only, the
// Windows rule as far as the Linux build exercises it.
[[nodiscard]] bool samePathText(std::string_view a, std::string_view b);

}  // namespace veltrano
