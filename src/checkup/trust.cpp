// Whether this machine can verify the gateway's certificate at all: a server without a CA bundle
// fails every request, and the user is told where the program looked.
#include "checkup/checkup.hpp"
#include "platform/trust_store.hpp"

namespace veltrano {

void trustStoreFindings(const CheckupWorld& world, Findings& out) {
    if (!world.gatewayOrigin.starts_with("https://")) return;
    auto store = systemTrustStore();
    if (!store) out.push_back({"trust-store", Level::Problem, store.error().text(), {}, {}});
}

}  // namespace veltrano
