#pragma once
// Real child processes for one test, stopped and reaped when the test ends.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class Children {
  public:
    ~Children() {
        for (pid_t p : pids_) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
    // Each child leads a session of its own, with no controlling terminal, whether or not the
    // tests run in one; with `terminal` (a pseudo-terminal's path), that becomes its controlling
    // terminal and standard input, as for a program a person started in a terminal.
    pid_t start(const std::vector<std::string>& argv, const std::string& terminal = {}) {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        posix_spawnattr_t attr;
        posix_spawn_file_actions_t actions;
        ::posix_spawnattr_init(&attr);
        ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
        ::posix_spawn_file_actions_init(&actions);
        // Opened after the new session starts, so the terminal becomes the controlling one.
        if (!terminal.empty())
            ::posix_spawn_file_actions_addopen(&actions, 0, terminal.c_str(), O_RDWR, 0);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
        ::posix_spawn_file_actions_destroy(&actions);
        ::posix_spawnattr_destroy(&attr);
        if (spawned != 0) return -1;
        pids_.push_back(pid);
        return pid;
    }
    // True once the child has exited (it is reaped here).
    static bool exited(pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == pid;
    }
    // Waits until `check` holds or a few seconds pass.
    template <class F>
    static bool eventually(F check) {
        for (int i = 0; i < 200; ++i) {
            if (check()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    std::vector<pid_t> pids_;
};
