/*
 * Registers the build's child host before either face starts.
 */
#include "app/start.hpp"

#include "app/child_host.hpp"
#include "platform/child.hpp"

namespace veltrano {

void prepareStart() {
    useChildHost(childHostFor(deployment::kChildPowerShell, deployment::kChildLoader));
}

}  // namespace veltrano
