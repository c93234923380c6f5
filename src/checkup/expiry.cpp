/*
 * Reduces a key's optional end time to at most one warning; the remaining time is compared
 * exactly, and only the shown count is rounded to days.
 */
#include "checkup/expiry.hpp"

#include "gateway/rfc3339.hpp"

namespace veltrano {

long long daysLeft(std::chrono::system_clock::time_point end,
                   std::chrono::system_clock::time_point now) {
    return std::chrono::floor<std::chrono::days>(end - now).count();
}

std::optional<Finding> keyExpiryFinding(std::optional<std::chrono::system_clock::time_point> end,
                                        std::chrono::system_clock::time_point now) {
    // Exactly seven days left gives nothing; six days and 23 hours warns and shows 6.
    if (!end || *end - now >= std::chrono::days(kExpiryWarningDays)) return std::nullopt;
    return Finding{"key-expiry",
                   Level::Warning,
                   "Veltrano 密钥有效期至 " + utcDay(*end) + "（UTC），还有 " +
                       std::to_string(daysLeft(*end, now)) +
                       " 天；到期后 Codex 将无法使用，请及时续期或换新密钥。",
                   "",
                   {}};
}

}  // namespace veltrano
