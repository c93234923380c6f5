// A preloaded library that makes the Nth file system call of the calling program fail, or makes
// every write short, while armed. Tests arm it around one operation through the three functions
// below (found with dlsym), so the rest of the test runner is never touched.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<bool> armed{false};
std::atomic<int> calls{0};
int failAt = 0;    // the call that fails (1 = the first); 0: none
int failWith = 0;  // its errno
bool shortWrites = false;

// True when this call is the one that fails; then errno is set.
bool failNow() {
    if (!armed) return false;
    const int n = ++calls;
    if (n != failAt) return false;
    errno = failWith;
    return true;
}

template <class F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void veltrano_faults_arm(int at, int error, bool shortWrite) {
    calls = 0;
    failAt = at;
    failWith = error;
    shortWrites = shortWrite;
    armed = true;
}

int veltrano_faults_disarm() {
    armed = false;
    return calls;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (failNow()) return -1;
    return real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (failNow()) return -1;
    return real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

ssize_t read(int fd, void* buf, size_t n) {
    if (failNow()) return -1;
    return real<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, n);
}

ssize_t write(int fd, const void* buf, size_t n) {
    if (failNow()) return -1;
    if (armed && shortWrites && n > 1) n = n / 2;
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, buf, n);
}

// The descriptor is released either way, as the kernel does.
int close(int fd) {
    const bool fails = failNow();
    const int rc = real<int (*)(int)>("close")(fd);
    if (fails) {
        errno = failWith;
        return -1;
    }
    return rc;
}

int fsync(int fd) {
    if (failNow()) return -1;
    return real<int (*)(int)>("fsync")(fd);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    if (failNow()) return -1;
    return real<int (*)(int, const char*, int, const char*)>("renameat")(fromDir, from, toDir, to);
}

// A program started with VELTRANO_FAULTS_RENAME=N (this library preloaded) fails its Nth rename
// with EACCES; nothing else of it is armed.
int rename(const char* from, const char* to) {
    static const int failAt = [] {
        const char* at = std::getenv("VELTRANO_FAULTS_RENAME");
        return at != nullptr ? std::atoi(at) : 0;
    }();
    static std::atomic<int> renames{0};
    if (failAt > 0 && ++renames == failAt) {
        errno = EACCES;
        return -1;
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    if (failNow()) return -1;
    return real<int (*)(int, const char*, int, const char*, int)>("linkat")(fromDir, from, toDir,
                                                                            to, flags);
}

int fchmod(int fd, mode_t mode) {
    if (failNow()) return -1;
    return real<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int unlink(const char* path) {
    if (failNow()) return -1;
    return real<int (*)(const char*)>("unlink")(path);
}

int mkdir(const char* path, mode_t mode) {
    if (failNow()) return -1;
    return real<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int lstat(const char* path, struct stat* st) {
    if (failNow()) return -1;
    return real<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

int fstat(int fd, struct stat* st) {
    if (failNow()) return -1;
    return real<int (*)(int, struct stat*)>("fstat")(fd, st);
}

}  // extern "C"
