/*
 * Runs the shared validator with a watcher that ignores what it sees.
 */
#include "configfiles/json.hpp"
#include "configfiles/json_validator.hpp"

namespace veltrano {

bool validJson(std::string_view bytes) {
    json_detail::NoWatch none;
    return json_detail::Validator(bytes, none).document();
}

}  // namespace veltrano
