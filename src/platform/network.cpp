/*
 * Holds the one shared error for a connection timeout, built on first use.
 */
#include "platform/network.hpp"

namespace veltrano {

const Error& errConnectTimedOut() {
    static const Error e("connection timed out");
    return e;
}

}  // namespace veltrano
