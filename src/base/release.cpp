/*
 * Reads and writes a release record as a JSON object. Parsing reports bad input by an empty result
 * and leaves the meaning of the members to the caller.
 */
#include "base/release.hpp"

#include <nlohmann/json.hpp>
#include <utility>

namespace veltrano {

std::optional<Release> parseRelease(std::string_view text) {
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return std::nullopt;
    Release r;
    for (auto [key, field] :
         {std::pair{"version", &r.Version}, {"path", &r.Path}, {"sha256", &r.SHA256}}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (!it->is_string()) return std::nullopt;
        *field = it->get<std::string>();
    }
    if (auto size = doc.find("size"); size != doc.end()) {
        // Without the unsigned test, a number above INT64_MAX would turn negative in the
        // conversion below. A fraction such as 1.0 is not an integer here and is refused.
        if (!size->is_number_integer() ||
            (size->is_number_unsigned() && size->get<std::uint64_t>() > INT64_MAX))
            return std::nullopt;
        r.Size = size->get<std::int64_t>();
    }
    return r;
}

std::string releaseJson(const Release& r) {
    // The ordered type keeps the members as inserted; plain json would sort them by name.
    nlohmann::ordered_json doc;
    doc["version"] = r.Version;
    doc["path"] = r.Path;
    doc["sha256"] = r.SHA256;
    doc["size"] = r.Size;
    return doc.dump();
}

}  // namespace veltrano
