#pragma once
// SHA-256 of a byte string, as 64 lower-case hex digits; empty in the unlikely case that the
// system cannot hash, which no expected digest matches.
#include <string>
#include <string_view>

namespace veltrano {

std::string sha256Hex(std::string_view bytes);

}  // namespace veltrano
