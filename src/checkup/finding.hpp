#pragma once
// One line of the connection check-up: a stable kind the page and tests key on, a level, the
// user's sentence, the file it concerns, and the action the page may offer as a button.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace veltrano {

enum class Level : std::uint8_t { Ok, Warning, Problem };

struct FindingAction {
    std::string id;     // handed back by the page to carry it out
    std::string label;  // the button's text
};

struct Finding {
    std::string kind;
    Level level = Level::Ok;
    std::string text;
    std::string file;
    std::optional<FindingAction> action;
};

using Findings = std::vector<Finding>;

nlohmann::json toJson(const Finding& finding);
nlohmann::json toJson(const Findings& findings);

// A secret's first three and last four characters; a short one not at all.
std::string masked(const std::string& value);

}  // namespace veltrano
