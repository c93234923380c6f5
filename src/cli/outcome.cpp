#include "cli/outcome.hpp"

namespace veltrano {
namespace {

// Plain ASCII ranges do not depend on the locale, and bytes of UTF-8 text fall outside them, so
// Chinese text directly after a key ends it.
bool keyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

}  // namespace

Outcome failed(const Error& error) {
    Outcome o;
    o.message = error.text();
    // The first kind that matches decides; an error of none of these kinds is status 1.
    o.status = error.is(errKeyRefused())  ? ExitStatus::KeyRefused
               : error.is(errNetwork())   ? ExitStatus::Network
               : error.is(errLocalFile()) ? ExitStatus::LocalFile
                                          : ExitStatus::Failed;
    return o;
}

Outcome usageError(const std::string& sentence) {
    Outcome o;
    o.status = ExitStatus::Usage;
    o.message = sentence;
    return o;
}

nlohmann::json toJson(const Outcome& o, const std::string& command) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& f : o.files)
        files.push_back({{"path", f.path}, {"action", f.action}, {"backup", f.backup}});
    nlohmann::json doc = {
        {"version", kOutcomeVersion},
        {"command", command},
        {"ok", o.status == ExitStatus::Done},
        {"exitStatus", static_cast<int>(o.status)},
        {"message", maskKeys(o.message)},
        {"changed", o.changed},
        {"dryRun", o.dryRun},
        {"files", files},
        {"variables", o.variables},
        {"findings", o.findings},
        {"data", o.data},
    };
    if (!o.detail.empty()) doc["detail"] = maskKeys(o.detail);
    if (!o.places.is_null()) doc["places"] = o.places;
    return doc;
}

std::string maskKeys(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto start = text.find("sk-", at);
        if (start == std::string::npos) break;
        std::size_t end = start + 3;
        while (end < text.size() && keyCharacter(text[end])) ++end;
        out.append(text, at, start - at);
        // Counts the characters after "sk-": "sk-abcdefgh" has eight and becomes "sk-****efgh",
        // while "sk-abc" is copied unchanged.
        if (end - start - 3 >= 8) {
            out += "sk-****" + text.substr(end - 4, 4);
        } else {
            out.append(text, start, end - start);
        }
        // `end` lies at least three past `start`, so the loop always advances, and a second "sk-"
        // inside the same run is not examined again.
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

}  // namespace veltrano
