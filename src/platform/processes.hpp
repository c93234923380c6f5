#pragma once
// The processes of the machine as the client shutdown needs them: a snapshot with parents and image
// names, the user-session test, and a handle that stops exactly the process it was opened on.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace veltrano {

struct clientProcessEntry {
    std::uint32_t parent = 0;
    std::string name;  // image file name, no folder
    // It has a controlling terminal: someone's session in a terminal (always false on Windows).
    bool terminal = false;
};

using ProcessSnapshot = std::map<std::uint32_t, clientProcessEntry>;

// What executables carry after their name on this OS (".exe" on Windows, nothing elsewhere).
std::string_view executableSuffix();

[[nodiscard]] Result<ProcessSnapshot> clientProcessSnapshot();
std::uint32_t currentProcessId();

// An identifier of the user session the process runs in; equal identifiers mean the same session.
[[nodiscard]] Result<std::string> processSession(std::uint32_t pid);

// The full path the process's executable was started from (also after an upgrade replaced the
// file); empty when it cannot be read.
std::string processImage(std::uint32_t pid);

// What an open process handle may do. Opening asks for no more than the use needs: the user may be
// allowed to query a helper they are not allowed to stop.
enum class ProcessAccess : std::uint8_t { Query, Stop };

// An open process. Stopping or waiting never reaches another process that reused the id.
class ProcessHandle {
  public:
    static std::optional<ProcessHandle> open(std::uint32_t pid, ProcessAccess access);
    ProcessHandle(ProcessHandle&& other) noexcept;
    ProcessHandle& operator=(ProcessHandle&&) = delete;
    ProcessHandle(const ProcessHandle&) = delete;
    ~ProcessHandle();

    // The image path, read while the handle still refers to a live process; empty otherwise.
    std::string image() const;
    // Needs ProcessAccess::Stop.
    bool terminate();
    void waitFor(std::chrono::milliseconds limit);

  private:
    struct Native;
    explicit ProcessHandle(std::unique_ptr<Native> native);
    std::unique_ptr<Native> native_;
};

}  // namespace veltrano
