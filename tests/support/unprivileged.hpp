#pragma once
// Runs a step where file permissions apply. Root ignores them, so as root the step runs in a
// forked child that has become the unprivileged user "nobody"; its text result comes back
// through a pipe.
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

inline uid_t nobodyUid() {
    const passwd* pw = ::getpwnam("nobody");
    return pw != nullptr ? pw->pw_uid : 65534;
}

inline std::string asUnprivileged(const std::function<std::string()>& step) {
    if (!runningAsRoot()) return step();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const uid_t nobody = nobodyUid();
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(2);
        const std::string out = step();
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return out;
}
