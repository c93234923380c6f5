#include "platform/child.hpp"

#include <algorithm>

namespace veltrano {

void CappedOutput::write(std::string_view piece) {
    if (data_.size() >= kLimit) return;
    data_.append(piece.substr(0, kLimit - data_.size()));
}

}  // namespace veltrano
