#pragma once
// Base64 (RFC 4648, with padding), the text form of release keys and signatures.
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

std::string base64Encode(std::string_view bytes);
// The bytes, or nothing when `text` is not exactly canonical padded base64 (no white space).
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace veltrano
