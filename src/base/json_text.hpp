#pragma once
// JSON text for the page. Our strings may carry bytes that are not UTF-8 (a path on Linux is any
// bytes), and nlohmann-json throws on those when writing; the page gets U+FFFD in their place.
#include <nlohmann/json.hpp>
#include <string>

namespace veltrano {

inline std::string jsonText(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace veltrano
