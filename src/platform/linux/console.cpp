#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "platform/console.hpp"

namespace veltrano {
namespace {

int descriptor(Stream stream) {
    switch (stream) {
        case Stream::In:
            return STDIN_FILENO;
        case Stream::Out:
            return STDOUT_FILENO;
        default:
            return STDERR_FILENO;
    }
}

}  // namespace

std::vector<std::string> programArguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool isTerminal(Stream stream) {
    return ::isatty(descriptor(stream)) == 1;
}

void writeText(Stream stream, std::string_view text) {
    const int fd = descriptor(stream);
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

Result<std::string> readStandardInput(std::size_t limit) {
    std::string bytes;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail("无法读取标准输入。");
        if (n == 0) return bytes;
        bytes.append(piece, static_cast<std::size_t>(n));
        if (bytes.size() > limit) return fail("标准输入的内容过长。");
    }
}

// The signals are blocked in every thread (the mask is inherited), and one thread waits for them:
// the stop runs as ordinary code, not inside a signal handler.
void onStopRequest(std::function<void()> stop) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set, stop = std::move(stop)] {
        int caught = 0;
        if (sigwait(&set, &caught) == 0) stop();
        for (;;) sigwait(&set, &caught);  // later requests wait for the run to end
    }).detach();
}

}  // namespace veltrano
