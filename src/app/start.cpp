#include "app/start.hpp"

#include "app/deployment.hpp"
#include "platform/child.hpp"

namespace veltrano {

void prepareStart() {
    useChildHost(childHostFor(deployment::kChildPowerShell, deployment::kChildLoader));
}

}  // namespace veltrano
