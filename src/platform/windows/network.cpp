// Winsock: a non-blocking connect and select, so that the wait has an end.
#include <winsock2.h>
// winsock2.h first: ws2tcpip.h needs its types.
#include <ws2tcpip.h>

#include <memory>
#include <mutex>

#include "platform/network.hpp"
#include "platform/windows/utf16.hpp"

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;

// Owns one socket handle, so each return path in tryAddress() closes it, including the path where
// the connection succeeded.
struct Socket {
    SOCKET s;
    explicit Socket(SOCKET handle) : s(handle) {}
    ~Socket() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
    // A copy would close the same handle a second time.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

struct AddrDeleter {
    void operator()(addrinfoW* a) const { FreeAddrInfoW(a); }
};

// WSAStartup runs once per process, even with concurrent callers. Its outcome is kept, so a failed
// start is not tried again.
bool winsockReady() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        WSADATA data;
        ready = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ready;
}

// One address: 0 when it accepted, else the Winsock error (WSAETIMEDOUT when the time ran out).
int tryAddress(const addrinfoW& a, Clock::time_point deadline) {
    Socket s(::socket(a.ai_family, a.ai_socktype, a.ai_protocol));
    if (s.s == INVALID_SOCKET) return WSAGetLastError();
    u_long nonBlocking = 1;
    if (ioctlsocket(s.s, FIONBIO, &nonBlocking) != 0) return WSAGetLastError();
    if (::connect(s.s, a.ai_addr, static_cast<int>(a.ai_addrlen)) == 0) return 0;
    if (WSAGetLastError() != WSAEWOULDBLOCK) return WSAGetLastError();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Zero or less would give select a wait that is empty or negative, so the time is checked
    // first.
    if (left <= 0) return WSAETIMEDOUT;
    fd_set writable, failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    // Winsock reports a finished connect in the writable set and a failed one in the exception
    // set, so both are watched.
    FD_SET(s.s, &writable);
    FD_SET(s.s, &failed);
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000.
    timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
    const int n = select(0, nullptr, &writable, &failed, &wait);
    if (n == SOCKET_ERROR) return WSAGetLastError();
    if (n == 0) return WSAETIMEDOUT;
    // select only says that the attempt ended. SO_ERROR tells how: 0 for connected, otherwise the
    // connect's error.
    int error = 0;
    int size = sizeof error;
    if (getsockopt(s.s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return WSAGetLastError();
    return error;
}

}  // namespace

Status tcpReachable(const std::string& host, std::uint16_t port, std::chrono::milliseconds limit) {
    // Taken before the name is resolved, so a slow lookup leaves less time for connecting.
    const auto deadline = Clock::now() + limit;
    if (!winsockReady()) return fail("Winsock is not available");
    // The address family stays unspecified, so both IPv4 and IPv6 addresses can come back.
    addrinfoW hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfoW* found = nullptr;
    const int rc =
        GetAddrInfoW(win::toWide(host).c_str(), std::to_wstring(port).c_str(), &hints, &found);
    if (rc != 0) return fail("cannot resolve " + host + " (error " + std::to_string(rc) + ")");
    const std::unique_ptr<addrinfoW, AddrDeleter> owned(found);
    int last = WSAECONNREFUSED;
    for (const addrinfoW* a = found; a != nullptr; a = a->ai_next) {
        last = tryAddress(*a, deadline);
        if (last == 0) return {};
        // The addresses share one deadline, so a timeout ends the loop instead of moving on to the
        // next.
        if (last == WSAETIMEDOUT) return fail(errConnectTimedOut());
    }
    // Only the last address tried decides the message.
    return fail(last == WSAECONNREFUSED ? "connection refused"
                                        : "connection failed (error " + std::to_string(last) + ")");
}

}  // namespace veltrano
