#pragma once
// RFC 3339 date-time text ("2026-12-16T08:00:00Z", "…T08:00:00.5+08:00") to a point in time.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

using TimePoint = std::chrono::sys_time<std::chrono::nanoseconds>;

// Empty when the text is not a complete, valid RFC 3339 date-time. Times outside the years 1678
// to 2261 come back as the earliest or latest time point.
std::optional<TimePoint> parseRFC3339(std::string_view t);

// The UTC day of a point in time, "2026-12-23".
std::string utcDay(std::chrono::system_clock::time_point at);

}  // namespace veltrano
