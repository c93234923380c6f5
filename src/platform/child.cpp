/*
 * Holds the process-wide child host, empty until useChildHost replaces it, and the capped append.
 */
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
    // With 4090 bytes held, a 10-byte piece adds its first 6.
    if (data_.size() >= kLimit) return;
    data_.append(piece.substr(0, kLimit - data_.size()));
}

}  // namespace veltrano
