/*
 * Reads and changes this process's own environment variables through the C library.
 */
#include <cstdlib>

#include "platform/environment.hpp"

namespace veltrano {

std::string environmentValue(std::string_view name) {
    // The view may lack a terminating null, hence the string copy; an unset variable and an empty
    // one both read as "".
    const char* value = std::getenv(std::string(name).c_str());
    return value != nullptr ? value : "";
}

bool setEnvironmentValue(std::string_view name, const std::optional<std::string>& value) {
    const std::string n(name);
    return (value ? ::setenv(n.c_str(), value->c_str(), 1) : ::unsetenv(n.c_str())) == 0;
}

}  // namespace veltrano
