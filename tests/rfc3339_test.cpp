/*
 * Checks that the RFC 3339 parser clamps out-of-range dates, applies offsets and rejects
 * impossible days.
 */
#include <gtest/gtest.h>

#include "gateway/rfc3339.hpp"

using namespace veltrano;
using namespace std::chrono;

// Found by fuzzing: a year past 2261 overflowed the nanosecond time point.
TEST(Rfc3339, TimesBeyondTheRangeStandAtItsEnds) {
    EXPECT_EQ(parseRFC3339("4052-12-16T09:28:36Z"), TimePoint::max());
    EXPECT_EQ(parseRFC3339("9999-12-31T23:59:59.999999999-23:59"), TimePoint::max());
    EXPECT_EQ(parseRFC3339("0001-01-01T00:00:00+23:59"), TimePoint::min());
    // 09:28:36.5 less the eight-hour offset is 01:28:36.5 UTC on the same day.
    EXPECT_EQ(parseRFC3339("2026-12-16T09:28:36.5+08:00"),
              TimePoint(sys_days(2026y / 12 / 16) + 1h + 28min + 36s + 500ms));
    EXPECT_FALSE(parseRFC3339("2026-02-30T00:00:00Z"));
}
