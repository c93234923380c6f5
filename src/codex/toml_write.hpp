#pragma once
// Writes a TOML tree in one fixed layout: within each table, keys with plain values first, then
// sub-tables, each group in ascending key order; every table gets a header line (also one holding
// only sub-tables); headers and keys below the top level are indented two spaces per level.
#include <toml++/toml.h>
#include <string>

#include "base/error.hpp"

namespace veltrano {

[[nodiscard]] Result<std::string> writeTOML(const toml::table& document);

}  // namespace veltrano
