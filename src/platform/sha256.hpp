#pragma once
// SHA-256 as 64 lower-case hex digits; empty in the unlikely case that the system cannot hash,
// which no expected digest matches.
#include <memory>
#include <string>
#include <string_view>

namespace veltrano {

std::string sha256Hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces (a download written as it comes).
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(std::string_view bytes);
    // Ends the digest; call once.
    std::string hex();

  private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace veltrano
