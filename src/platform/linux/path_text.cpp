#include "platform/path_text.hpp"

#include "base/text.hpp"

namespace veltrano {

bool samePathText(std::string_view a, std::string_view b) {
    return lowerAscii(a) == lowerAscii(b);
}

}  // namespace veltrano
