#pragma once
// An owned file descriptor: closed when its owner goes, moved but never copied.
#include <unistd.h>

#include <utility>

namespace veltrano {

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) reset(std::exchange(other.fd_, -1));
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    [[nodiscard]] int get() const { return fd_; }
    // Closes the descriptor held, if any, and takes the next one.
    void reset(int next = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = next;
    }

  private:
    int fd_ = -1;
};

}  // namespace veltrano
