#include "platform/child.hpp"

#include <algorithm>
#include <utility>

namespace veltrano {

namespace {

ChildHost& hostSlot() {
    static ChildHost host;
    return host;
}

}  // namespace

void useChildHost(ChildHost host) {
    hostSlot() = std::move(host);
}

const ChildHost& childHost() {
    return hostSlot();
}

void CappedOutput::write(std::string_view piece) {
    if (data_.size() >= limit_) return;
    data_.append(piece.substr(0, limit_ - data_.size()));
}

}  // namespace veltrano
