#pragma once
// JSON with comments and trailing commas, as some programs read their settings (OpenCode's
// opencode.json and opencode.jsonc). Read as plain JSON; changed by splicing text, so that every
// comment, member and byte of layout the user wrote stays where it was.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

// The document as plain JSON (comments and trailing commas dropped); zero bytes are an empty
// object. Refused when it is not one valid JSON or JSONC value.
[[nodiscard]] Result<nlohmann::json> parseJsonc(std::string_view bytes);

// `doc`, an object document, with the member at `path` (object names from the top) set to the JSON
// text `value`: replaced where it stands, or added after the last member of its object with that
// member's indentation (and its trailing comma, when it has one), making the missing objects on the
// way. A member whose value is already `value` (as JSON) is left as written.
[[nodiscard]] Result<std::string> jsoncWith(std::string_view doc,
                                            const std::vector<std::string>& path,
                                            const nlohmann::json& value);

}  // namespace veltrano
