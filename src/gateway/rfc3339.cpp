/*
 * Reads RFC 3339 text strictly into a UTC time point, and writes a time point as its UTC day. The
 * parser moves one cursor, `at`, from left to right; the helpers advance it past what they accept,
 * so the order of the calls is the grammar. The first mismatch ends the parse with an empty
 * result.
 */
#include "gateway/rfc3339.hpp"

#include <cctype>
#include <cstdio>

namespace veltrano {
namespace {

// Reads exactly `n` digits at `at`, advancing it; -1 when they are not there.
int digits(std::string_view t, std::size_t& at, int n) {
    // Callers give up on -1, so it does not matter that `at` may then stand partway through the
    // digits.
    int v = 0;
    for (int i = 0; i < n; ++i, ++at) {
        if (at >= t.size() || std::isdigit(static_cast<unsigned char>(t[at])) == 0) return -1;
        v = v * 10 + (t[at] - '0');
    }
    return v;
}

// Takes one character if it is among `chars`, as with "Tt"; otherwise `at` stays put.
bool expect(std::string_view t, std::size_t& at, std::string_view chars) {
    if (at >= t.size() || chars.find(t[at]) == std::string_view::npos) return false;
    ++at;
    return true;
}

}  // namespace

std::optional<TimePoint> parseRFC3339(std::string_view t) {
    using namespace std::chrono;
    std::size_t at = 0;
    const int y = digits(t, at, 4);
    if (y < 0 || !expect(t, at, "-")) return std::nullopt;
    const int mo = digits(t, at, 2);
    if (mo < 0 || !expect(t, at, "-")) return std::nullopt;
    const int d = digits(t, at, 2);
    if (d < 0 || !expect(t, at, "Tt")) return std::nullopt;
    const int h = digits(t, at, 2);
    if (h < 0 || h > 23 || !expect(t, at, ":")) return std::nullopt;
    const int mi = digits(t, at, 2);
    if (mi < 0 || mi > 59 || !expect(t, at, ":")) return std::nullopt;
    const int s = digits(t, at, 2);
    if (s < 0 || s > 59) return std::nullopt;
    const year_month_day date{year{y}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    // Month 13 or 30 February is refused here; until now only the digits were counted.
    if (!date.ok()) return std::nullopt;
    nanoseconds frac{0};
    if (at < t.size() && t[at] == '.') {
        ++at;
        // The first digit is worth 100000000 ns, so ".5" adds 500000000. After nine digits scale
        // is 0: more digits are consumed but add nothing.
        long long scale = 100000000;
        const std::size_t start = at;
        while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at])) != 0) {
            frac += nanoseconds((t[at] - '0') * scale);
            scale /= 10;
            ++at;
        }
        if (at == start) return std::nullopt;
    }
    minutes offset{0};
    if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
        ++at;
    } else {
        if (at >= t.size() || (t[at] != '+' && t[at] != '-')) return std::nullopt;
        const int sign = t[at++] == '-' ? -1 : 1;
        const int oh = digits(t, at, 2);
        if (oh < 0 || oh > 23 || !expect(t, at, ":")) return std::nullopt;
        const int om = digits(t, at, 2);
        if (om < 0 || om > 59) return std::nullopt;
        // "+08:00" gives 480 minutes, which are subtracted below: 08:00 there is 00:00 UTC.
        offset = minutes(sign * (oh * 60 + om));
    }
    if (at != t.size()) return std::nullopt;
    // Nanoseconds reach only the years 1678 to 2261; times beyond stand at the ends of the range,
    // which keeps every comparison with the present right.
    const sys_seconds whole = sys_days(date) + hours(h) + minutes(mi) + seconds(s) - offset;
    // Compared in whole seconds because a conversion to nanoseconds could overflow first. The
    // bounds round inward, so adding a fraction below one second stays in range too.
    if (whole >= floor<seconds>(TimePoint::max())) return TimePoint::max();
    if (whole <= ceil<seconds>(TimePoint::min())) return TimePoint::min();
    return TimePoint(whole) + frac;
}

std::string utcDay(std::chrono::system_clock::time_point at) {
    const std::chrono::year_month_day date{std::chrono::floor<std::chrono::days>(at)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

}  // namespace veltrano
