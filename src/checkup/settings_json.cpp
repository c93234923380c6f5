/*
 * Reads a JSON settings file into a whole document and picks text members out of it, reporting a
 * missing file apart from a broken one.
 */
#include "checkup/settings_json.hpp"

#include "configfiles/guarded.hpp"

namespace veltrano {

Result<std::optional<nlohmann::json>> readJsonObject(const std::filesystem::path& path) {
    auto read = readConfig(path);
    if (!read) return fail(read.error());
    if (!read->exists) return std::nullopt;
    std::string_view bytes = read->bytes;
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    // An existing but empty file fails here as unparsable, while a missing one has already
    // returned nullopt.
    if (doc.is_discarded() || !doc.is_object()) return fail("不是有效的 JSON 对象");
    return std::optional<nlohmann::json>(std::move(doc));
}

std::string textMember(const nlohmann::json& object, const std::string& name) {
    // The order matters: indexing a const object by an absent name is undefined in nlohmann::json.
    if (!object.is_object() || !object.contains(name) || !object[name].is_string()) return {};
    return object[name].get<std::string>();
}

}  // namespace veltrano
