/*
 * Cuts the top level of a JSON object or array into pieces without building a tree: the value of a
 * member or element is kept as its exact source bytes in a RawJson. jsonObject and jsonArray
 * validate the whole text first, and the scanners they use lean on that instead of checking
 * syntax. objectMembers does no validation, so its caller must have done it.
 */
#include <string_view>

#include "configfiles/json.hpp"

namespace veltrano {
namespace {

const char* const kNotObject = "现有设置不是有效的 JSON 对象；已保留原文件";

std::size_t skipSpace(std::string_view t, std::size_t at) {
    while (at < t.size() && jsonSpace(t[at])) ++at;
    return at;
}

// End of the string literal opening at `at` (one past its closing quote).
std::size_t stringEnd(std::string_view t, std::size_t at) {
    for (++at; at < t.size(); ++at) {
        if (t[at] == '\\') {
            // Lands on the escaped byte, and the loop's increment then passes it, so an escaped
            // quote does not end the string.
            ++at;
        } else if (t[at] == '"') {
            return at + 1;
        }
    }
    return at;
}

// End of the value starting at `at`, in text already known to be valid JSON; no recursion, so a
// deeply nested member costs no stack.
std::size_t valueEnd(std::string_view t, std::size_t at) {
    if (t[at] == '"') return stringEnd(t, at);
    if (t[at] != '{' && t[at] != '[') {
        while (at < t.size() && !jsonSpace(t[at]) && t[at] != ',' && t[at] != '}' && t[at] != ']')
            ++at;
        return at;
    }
    // For [{"a":1}] the depth runs 1, 2, 1, 0 and the scan ends past the last bracket. Strings are
    // jumped whole, so brackets inside them are not counted.
    std::size_t depth = 0;
    while (at < t.size()) {
        const char c = t[at];
        if (c == '"') {
            at = stringEnd(t, at);
            continue;
        }
        if (c == '{' || c == '[') ++depth;
        if ((c == '}' || c == ']') && --depth == 0) return at + 1;
        ++at;
    }
    return at;
}

// A validated name literal as text; only names with escapes need the full decoder.
std::string memberName(std::string_view literal) {
    if (literal.find('\\') == std::string_view::npos)
        return std::string(literal.substr(1, literal.size() - 2));
    return nlohmann::json::parse(literal, nullptr, false).get<std::string>();
}

}  // namespace

Result<JsonObject> jsonObject(std::string_view bytes) {
    // No bytes at all count as an empty object, while text of white space alone fails validation.
    if (bytes.empty()) return JsonObject{};
    if (bytes.size() >= 3 && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    // Validation must come first: it guarantees a byte after the white space, which keeps the
    // index in range.
    if (!validJson(bytes) || bytes[skipSpace(bytes, 0)] != '{') return fail(kNotObject);
    return objectMembers(bytes);
}

JsonObject objectMembers(std::string_view object) {
    JsonObject members;
    std::size_t at = skipSpace(object, skipSpace(object, 0) + 1);
    while (at < object.size() && object[at] != '}') {
        const std::size_t nameEnd = stringEnd(object, at);
        const std::string name = memberName(object.substr(at, nameEnd - at));
        at = skipSpace(object, skipSpace(object, nameEnd) + 1);  // past the ':'
        const std::size_t end = valueEnd(object, at);
        // A repeated name keeps its last value: {"a":1,"a":2} gives a the text 2. Names are
        // compared decoded.
        members.insert_or_assign(name, RawJson{std::string(object.substr(at, end - at))});
        at = skipSpace(object, end);
        if (at < object.size() && object[at] == ',') at = skipSpace(object, at + 1);
    }
    return members;
}

Result<std::vector<RawJson>> jsonArray(std::string_view bytes) {
    if (!validJson(bytes)) return fail("JSON 文本无效");
    std::size_t at = skipSpace(bytes, 0);
    if (bytes[at] != '[') return fail("JSON 值不是数组");
    std::vector<RawJson> items;
    at = skipSpace(bytes, at + 1);
    // No bounds check is needed, since a validated array has its closing bracket.
    while (bytes[at] != ']') {
        const std::size_t end = valueEnd(bytes, at);
        items.push_back(RawJson{std::string(bytes.substr(at, end - at))});
        at = skipSpace(bytes, end);
        if (bytes[at] == ',') at = skipSpace(bytes, at + 1);
    }
    return items;
}

JsonMap toNodes(const JsonObject& object) {
    JsonMap out;
    for (const auto& [name, raw] : object) out.emplace(name, raw);
    return out;
}

}  // namespace veltrano
