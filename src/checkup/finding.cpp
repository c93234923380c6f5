/*
 * Turns check-up findings into JSON for the page, leaving out an empty file or action, and
 * shortens secrets for display.
 */
#include "checkup/finding.hpp"

namespace veltrano {

nlohmann::json toJson(const Finding& finding) {
    // Indexed by the enum's value, so the order must follow Level.
    static const char* const kLevels[] = {"ok", "warning", "problem"};
    nlohmann::json out = {{"kind", finding.kind},
                          {"level", kLevels[static_cast<int>(finding.level)]},
                          {"text", finding.text}};
    if (!finding.file.empty()) out["file"] = finding.file;
    if (finding.action)
        out["action"] = {{"id", finding.action->id}, {"label", finding.action->label}};
    return out;
}

nlohmann::json toJson(const Findings& findings) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& f : findings) out.push_back(toJson(f));
    return out;
}

std::string masked(const std::string& value) {
    // Seven characters are shown, so a value of 12 still hides five.
    if (value.size() < 12) return "****";
    return value.substr(0, 3) + "****" + value.substr(value.size() - 4);
}

}  // namespace veltrano
