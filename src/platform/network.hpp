#pragma once
// Whether something accepts TCP connections at an address: the check behind a proxy setting, which
// a client would otherwise wait on without end.
#include <chrono>
#include <cstdint>
#include <string>

#include "base/error.hpp"

namespace veltrano {

// Connects to `host`:`port` (a name, an IPv4 or an IPv6 address) and closes the connection again.
// Fails with the OS's reason, or with errConnectTimedOut when nothing answered within `limit`.
[[nodiscard]] Status tcpReachable(const std::string& host, std::uint16_t port,
                                  std::chrono::milliseconds limit);

const Error& errConnectTimedOut();

}  // namespace veltrano
