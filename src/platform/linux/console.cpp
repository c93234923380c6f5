#include <semaphore.h>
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

namespace {

sem_t& stopSignalled() {
    static sem_t semaphore;
    return semaphore;
}

void onStopSignal(int) {
    sem_post(&stopSignalled());  // async-signal-safe: the waiting thread does the rest
}

}  // namespace

// A handler that only wakes a thread of our own, so the stop runs as ordinary code whichever
// thread the signal lands on. A signal ignored when the program started (a job started with & in
// a script ignores SIGINT) stays ignored; a child starts with the default actions, as exec resets
// handled signals.
void onStopRequest(std::function<void()> stop) {
    sem_init(&stopSignalled(), 0, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction was {};
        sigaction(signal, nullptr, &was);
        if (was.sa_handler == SIG_IGN) continue;
        struct sigaction now {};
        now.sa_handler = onStopSignal;
        sigemptyset(&now.sa_mask);
        now.sa_flags = SA_RESTART;
        sigaction(signal, &now, nullptr);
    }
    std::thread([stop = std::move(stop)] {
        while (sem_wait(&stopSignalled()) != 0) {
        }
        stop();  // later requests only post again: the run is already ending
    }).detach();
}

}  // namespace veltrano
