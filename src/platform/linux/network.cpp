// Non-blocking connect and poll, so that the wait has an end.
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/linux/fd.hpp"
#include "platform/network.hpp"

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;

struct AddrDeleter {
    void operator()(addrinfo* a) const { freeaddrinfo(a); }
};

// One address: 0 when it accepted, else the errno (ETIMEDOUT when the time ran out).
int tryAddress(const addrinfo& a, Clock::time_point deadline) {
    // Non-blocking, so connect returns at once with EINPROGRESS and the waiting is left to poll.
    Fd s(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (s.get() < 0) return errno;
    if (::connect(s.get(), a.ai_addr, a.ai_addrlen) == 0) return 0;
    if (errno != EINPROGRESS) return errno;
    for (;;) {
        // Worked out anew each round, so a signal that interrupts poll does not lengthen the wait.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return ETIMEDOUT;
        pollfd p{s.get(), POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ETIMEDOUT;
        // Writable only means that the attempt has ended; SO_ERROR tells how, with 0 for a
        // connection.
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

}  // namespace

Status tcpReachable(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    // One deadline for all addresses together: with a limit of 3 seconds, an address that fails
    // after 1 leaves 2 for the next.
    const auto deadline = Clock::now() + limit;
    // No family is set, so both IPv4 and IPv6 addresses may come back.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (rc != 0) return fail(std::string("cannot resolve ") + host + ": " + gai_strerror(rc));
    const std::unique_ptr<addrinfo, AddrDeleter> owned(found);
    int last = ECONNREFUSED;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // A refusal moves on to the next address, and the last error is the one reported. A
        // time-out ends the search, as the shared time is normally used up.
        last = tryAddress(*a, deadline);
        if (last == 0) return {};
        if (last == ETIMEDOUT) return fail(errConnectTimedOut());
    }
    return fail(std::strerror(last));
}

}  // namespace veltrano
