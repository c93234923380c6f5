// Processes through a Toolhelp snapshot; sessions by ProcessIdToSessionId; stopping and waiting on
// a handle, so a reused process id is never hit.
#include <windows.h>
// windows.h first: tlhelp32.h needs its types.
#include <tlhelp32.h>

#include <vector>

#include "platform/processes.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

constexpr DWORD kQueryAccess = PROCESS_QUERY_LIMITED_INFORMATION;  // 0x1000
constexpr DWORD kStopAccess =
    SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE;  // 0x101001

std::string imageOf(HANDLE process) {
    // 32768 wide characters, enough for the longest extended-length path, so there is no retry
    // with a larger buffer.
    std::vector<wchar_t> buffer(0x8000);
    // Goes in as the buffer's capacity and comes back as the number of characters written, without
    // the terminator.
    DWORD size = static_cast<DWORD>(buffer.size());
    if (QueryFullProcessImageNameW(process, 0, buffer.data(), &size) == 0) return {};
    return win::fromWide(std::wstring_view(buffer.data(), size));
}

}  // namespace

std::string_view executableSuffix() {
    return ".exe";
}

Result<ProcessSnapshot> clientProcessSnapshot() {
    win::Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap.valid()) return std::unexpected(win::lastError("process snapshot"));
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    ProcessSnapshot snapshot;
    for (BOOL more = Process32FirstW(snap.get(), &entry); more != 0;
         more = Process32NextW(snap.get(), &entry)) {
        // The name ends at its terminator; the bound of MAX_PATH keeps the search inside the array
        // if there is none.
        const std::size_t n = std::wstring_view(entry.szExeFile, MAX_PATH).find(L'\0');
        snapshot[entry.th32ProcessID] = {
            entry.th32ParentProcessID,
            win::fromWide(
                std::wstring_view(entry.szExeFile, n == std::wstring_view::npos ? MAX_PATH : n))};
    }
    // The loop stops both at the end of the list and on a failure, and only the error code tells
    // them apart. It must be read before another system call can replace it.
    const DWORD code = GetLastError();
    if (code != ERROR_NO_MORE_FILES)
        return std::unexpected(win::systemError("process snapshot", code));
    return snapshot;
}

std::uint32_t currentProcessId() {
    return GetCurrentProcessId();
}

// The session number as decimal text: session 1 gives "1".
Result<std::string> processSession(std::uint32_t pid) {
    DWORD session = 0;
    if (ProcessIdToSessionId(pid, &session) == 0)
        return std::unexpected(win::lastError("session of process " + std::to_string(pid)));
    return std::to_string(session);
}

// Empty both when the process cannot be opened and when its path cannot be read.
std::string processImage(std::uint32_t pid) {
    win::Handle h(OpenProcess(kQueryAccess, FALSE, pid));
    return h.valid() ? imageOf(h.get()) : std::string();
}

struct ProcessHandle::Native {
    win::Handle process;
};

// Only Stop access carries the rights that terminate() and waitFor() need; the other access is
// enough for image() alone. Gives nullopt when the process has gone or refuses the requested
// rights.
std::optional<ProcessHandle> ProcessHandle::open(std::uint32_t pid, ProcessAccess access) {
    win::Handle h(
        OpenProcess(access == ProcessAccess::Stop ? kStopAccess : kQueryAccess, FALSE, pid));
    if (!h.valid()) return std::nullopt;
    auto native = std::make_unique<Native>();
    native->process = std::move(h);
    return ProcessHandle(std::move(native));
}

// The constructor, move and destructor are defined here because unique_ptr needs the complete
// Native to delete it.
ProcessHandle::ProcessHandle(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept = default;
ProcessHandle::~ProcessHandle() = default;

// The handle keeps the process object, and with it the id, from being reused.
std::string ProcessHandle::image() const {
    return imageOf(native_->process.get());
}

// The process ends with exit code 1. TerminateProcess only starts the ending, so waitFor() is what
// tells when the process is really gone.
bool ProcessHandle::terminate() {
    return TerminateProcess(native_->process.get(), 1) != 0;
}

// Returns when the process ends or the limit passes, and does not tell the caller which.
void ProcessHandle::waitFor(std::chrono::milliseconds limit) {
    WaitForSingleObject(native_->process.get(), static_cast<DWORD>(limit.count()));
}

}  // namespace veltrano
