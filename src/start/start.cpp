#include "start/start.hpp"

#include "platform/child.hpp"
#include "platform/library_search.hpp"
#include "start/child_host.hpp"

namespace veltrano {

void prepareStart() {
    restrictLibrarySearch();
    useChildHost(childHostFor(deployment::kChildPowerShell, deployment::kChildLoader));
}

}  // namespace veltrano
