#pragma once
// JSON as the program reads and writes other programs' files. Members the program does not
// understand are kept as their exact source text and written back with their own member order,
// number literals and escapes; objects the program builds are written sorted by name (byte order).
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

// A member's value exactly as it stood in the source (validated JSON).
struct RawJson {
    std::string text;
};

// Top-level members by name; a later duplicate wins.
using JsonObject = std::map<std::string, RawJson>;

// The members of a JSON object document. Zero bytes are an empty object; a leading byte-order
// mark is skipped; anything that is not an object is refused.
[[nodiscard]] Result<JsonObject> jsonObject(std::string_view bytes);

// The elements of a JSON array document, each as its exact source text; anything else is refused.
[[nodiscard]] Result<std::vector<RawJson>> jsonArray(std::string_view bytes);

// The members of an object whose text is already known to be valid JSON (a member of a validated
// document), without validating it again.
JsonObject objectMembers(std::string_view object);

// Whether `bytes` is one valid JSON document (RFC 8259; no comments, valid UTF-8).
bool validJson(std::string_view bytes);

// JSON's four white-space bytes (RFC 8259), the only ones allowed between tokens.
constexpr bool jsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A value to write: a raw member carried through, an object or list the program builds, or a
// scalar (or whole value) built with nlohmann::json, whose objects are written sorted as well.
struct JsonNode;
using JsonMap = std::map<std::string, JsonNode>;
using JsonList = std::vector<JsonNode>;
struct JsonNode {
    std::variant<nlohmann::json, RawJson, JsonMap, JsonList> value;

    JsonNode(nlohmann::json v = nullptr) : value(std::move(v)) {}  // NOLINT: implicit by design
    JsonNode(RawJson v) : value(std::move(v)) {}                   // NOLINT
    JsonNode(JsonMap v) : value(std::move(v)) {}                   // NOLINT
    JsonNode(JsonList v) : value(std::move(v)) {}                  // NOLINT
};

// The members of a read object, as nodes to change and write back.
JsonMap toNodes(const JsonObject& object);

// The two forms the writer lays documents out in (see writeCompact and writeIndented).
enum class JsonLayout : std::uint8_t { compact, indented };

// The object document with `changes` set by name, written in `layout`; a non-object is refused.
// A document already in that form keeps every other byte as read (a splice, not a rewrite).
[[nodiscard]] Result<std::string> withMembers(std::string_view bytes, JsonMap changes,
                                              JsonLayout layout);
// One member set, in the indented form.
[[nodiscard]] Result<std::string> withMember(std::string_view bytes, const std::string& name,
                                             JsonNode value);

// Whether `doc` is byte for byte what the writer writes in `layout` for the object it holds and
// no top-level name needs an escape, so that setting members needs no rewrite.
bool writtenAsIs(std::string_view doc, JsonLayout layout);

// No white space between tokens.
std::string writeCompact(const JsonNode& node);
// Two spaces per level, ": " after names, one final line feed.
std::string writeIndented(const JsonNode& node);

}  // namespace veltrano
