// Children through posix_spawn, waited on through a pidfd; each captured stream is read by a
// thread of its own into its collector, so the child never waits on a full pipe.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/child.hpp"
#include "platform/linux/fd.hpp"

extern char** environ;

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    Fd read, write;
};

Result<Pipe> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return std::unexpected(Error(std::string("pipe: ") + std::strerror(errno)));
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Reads `fd` into `out` until end of file, or until `stop` is set once nothing more comes (a
// grandchild may hold the pipe open long after the child is gone).
void drain(int fd, CappedOutput& out, const std::atomic<bool>& stop) {
    char buf[16384];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 100);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            if (stop.load()) return;
            continue;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        out.write(std::string_view(buf, static_cast<std::size_t>(n)));
    }
}

// Writes the input and closes the pipe; a child that stops reading only loses the rest.
void feed(Fd fd, const std::string& input) {
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    std::string_view rest = input;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    fd.reset();
    const timespec none{0, 0};
    while (sigtimedwait(&pipeSignal, nullptr, &none) > 0) {
    }
}

bool exitedYet(pid_t pid, int pidfd, int waitMs) {
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid)
        return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 20)));
    return false;
}

// Waits for the child, killing it when the deadline passes or the context ends.
int awaitChild(pid_t pid, const Context& ctx, Clock::time_point deadline, bool& killed) {
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    for (;;) {
        if (ctx.cancelled() || Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            killed = true;
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (exitedYet(pid, pidfd.get(),
                      static_cast<int>(std::clamp<std::int64_t>(left.count(), 1, 100))))
            break;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> environment;
};

bool hasEntry(const std::vector<std::string>& environment, std::string_view name) {
    return std::any_of(environment.begin(), environment.end(), [&](const std::string& e) {
        return e.size() > name.size() && e.compare(0, name.size(), name) == 0 &&
               e[name.size()] == '=';
    });
}

// A Windows program runs through the child host's loader, when there is one.
Launch launchLine(const ChildCommand& command) {
    Launch l{{command.program}, command.environment};
    const std::string& p = command.program;
    const bool windowsProgram = p.size() > 4 && strcasecmp(p.c_str() + p.size() - 4, ".exe") == 0;
    const HostProgram& loader = childHost().windowsLoader;
    if (windowsProgram && !loader.program.empty()) {
        l.argv.insert(l.argv.begin(), loader.program);
        for (const std::string& entry : loader.environment) {
            const std::string_view e(entry);
            if (!hasEntry(l.environment, e.substr(0, e.find('=')))) l.environment.emplace_back(e);
        }
    }
    l.argv.insert(l.argv.end(), command.arguments.begin(), command.arguments.end());
    return l;
}

// The strings as the null-ended array of pointers exec takes; they must outlive it.
std::vector<char*> pointersTo(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// A child starts with no signal blocked and the default actions, whatever this process set for
// its own stop requests.
void withPlainSignals(posix_spawnattr_t& attributes) {
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

}  // namespace

Result<ChildOutcome> runChild(const Context& ctx, const ChildCommand& command,
                              Clock::time_point deadline) {
    Fd null(::open("/dev/null", O_RDWR | O_CLOEXEC));
    auto in = makePipe(), out = makePipe(), err = makePipe();
    if (!in || !out || !err)
        return std::unexpected(!in ? in.error() : !out ? out.error() : err.error());

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, command.input ? in->read.get() : null.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, command.capture ? out->write.get() : null.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, command.capture ? err->write.get() : null.get(), 2);
    posix_spawn_file_actions_addchdir_np(&actions, command.workingFolder.c_str());
    const Launch launch = launchLine(command);
    std::vector<char*> argv = pointersTo(launch.argv), envp = pointersTo(launch.environment);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    withPlainSignals(attributes);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return std::unexpected(Error("start " + command.program + ": " + std::strerror(spawned)));
    in->read.reset();
    out->write.reset();
    err->write.reset();

    CappedOutput outData(command.captureLimit), errData(command.captureLimit);
    std::atomic<bool> stop{false};
    std::thread outReader, errReader, writer;
    if (command.capture) {
        outReader = std::thread(drain, out->read.get(), std::ref(outData), std::cref(stop));
        errReader = std::thread(drain, err->read.get(), std::ref(errData), std::cref(stop));
    }
    if (command.input)
        writer = std::thread(feed, std::move(in->write), std::cref(*command.input));
    else
        in->write.reset();

    ChildOutcome outcome;
    outcome.exitCode = awaitChild(pid, ctx, deadline, outcome.killed);
    stop.store(true);
    for (std::thread* t : {&outReader, &errReader, &writer})
        if (t->joinable()) t->join();
    outcome.out = outData.data();
    outcome.err = errData.data();
    return outcome;
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) entries.emplace_back(*e);
    return entries;
}

std::string relativeStagedPath(std::string_view name) {
    return "./" + std::string(name);
}

// pwsh is told it runs for Windows; Wine starts a program in the user's own prefix, quietly and
// without asking for its optional runtimes.
ChildHost childHostFor(const std::string& powerShell, const std::string& loader) {
    ChildHost host;
    if (!powerShell.empty()) host.powerShell = {powerShell, {"OS=Windows_NT"}};
    if (!loader.empty())
        host.windowsLoader = {loader, {"WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="}};
    return host;
}

Result<HostProgram> windowsPowerShell() {
    const HostProgram& host = childHost().powerShell;
    if (host.program.empty()) return fail("Windows PowerShell is not available on this system");
    return host;
}

}  // namespace veltrano
