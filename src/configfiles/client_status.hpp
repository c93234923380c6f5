#pragma once
// Whether a client's configuration file points at the gateway, as the page's status shows it.
#include <filesystem>
#include <functional>
#include <string>

#include "base/error.hpp"

namespace veltrano {

using ConfigTest = std::function<Result<bool>(const std::string& bytes)>;

// `test` over the file at `path`: a missing or empty file is "not connected"; a path that could
// not be found, a file that cannot be read and bytes `test` cannot judge are the page's errors.
[[nodiscard]] Result<bool> configuredBy(const Result<std::filesystem::path>& path,
                                        const ConfigTest& test);

}  // namespace veltrano
