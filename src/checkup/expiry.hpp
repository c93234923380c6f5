#pragma once
// The saved key's end as the check-up sees it: a warning once fewer than seven days are left.
#include <chrono>
#include <optional>

#include "checkup/finding.hpp"

namespace veltrano {

inline constexpr int kExpiryWarningDays = 7;

// Whole days from `now` until `end`, rounded down.
[[nodiscard]] long long daysLeft(std::chrono::system_clock::time_point end,
                                 std::chrono::system_clock::time_point now);

// A warning when the key ends within seven days of `now`; nothing for a key without an end or
// with more time left.
[[nodiscard]] std::optional<Finding> keyExpiryFinding(
    std::optional<std::chrono::system_clock::time_point> end,
    std::chrono::system_clock::time_point now);

}  // namespace veltrano
