// Children through CreateProcessW: hidden, no console window, a Unicode environment block, and
// each captured stream read by a thread of its own that polls the pipe, so it can stop when a
// grandchild keeps the pipe open after the child has gone.
#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

#include "platform/child.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;
using win::Handle;

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring quoteArgument(std::wstring_view arg) {
    // An empty argument must be quoted or it would vanish from the line. Without blanks or quotes
    // the text goes unchanged, as backslashes are special only before a quote.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
        return std::wstring(arg);
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and one more escapes the quote: one backslash and
        // a quote become three backslashes and a quote. Before other characters the held
        // backslashes are written as they were.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out.push_back(c);
    }
    // Backslashes at the end stand before the closing quote, so they are doubled; otherwise the
    // last one would escape it and the next argument would run into this one.
    out.append(2 * backslashes, L'\\');
    out.push_back(L'"');
    return out;
}

// The environment block, sorted by name without case as Windows expects.
std::wstring environmentBlock(const std::vector<std::string>& entries) {
    std::vector<std::wstring> wide;
    wide.reserve(entries.size());
    for (const auto& e : entries) wide.push_back(win::toWide(e));
    std::ranges::sort(wide, [](const std::wstring& a, const std::wstring& b) {
        return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& e : wide) block.append(e).push_back(L'\0');
    // Each entry ends with its own NUL, and this extra one marks the end of the block.
    block.push_back(L'\0');
    return block;
}

struct PipeEnds {
    Handle ours, theirs;
};

// A pipe whose end for the child is inheritable; `childReads` says which end that is.
Result<PipeEnds> makePipe(bool childReads) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (CreatePipe(&read, &write, &sa, 0) == 0) return std::unexpected(win::lastError("pipe"));
    PipeEnds ends{Handle(childReads ? write : read), Handle(childReads ? read : write)};
    // CreatePipe made both ends inheritable. If the child inherited our writing end of its input,
    // it would hold that pipe open itself and never see the end of the input.
    SetHandleInformation(ends.ours.get(), HANDLE_FLAG_INHERIT, 0);
    return ends;
}

// How long a pipe may stay open once the child has ended: a process the child started may hold it.
constexpr auto kAfterEnd = std::chrono::seconds(1);

// Reads until the pipe breaks, or, once `stop` says the child has ended, until kAfterEnd has
// passed. Only the break says that everything was read: under Wine a child's end can be seen
// before its last writes reach the pipe, and its output was lost when nothing was waiting then.
void drain(HANDLE pipe, CappedOutput& out, const std::atomic<bool>& stop) {
    char buf[16384];
    std::optional<Clock::time_point> giveUp;
    for (;;) {
        DWORD waiting = 0;
        if (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) == 0) return;
        if (!giveUp && stop.load()) giveUp = Clock::now() + kAfterEnd;
        if (giveUp && Clock::now() >= *giveUp) return;
        if (waiting == 0) {
            Sleep(10);
            continue;
        }
        DWORD n = 0;
        if (ReadFile(pipe, buf, std::min<DWORD>(waiting, sizeof buf), &n, nullptr) == 0 || n == 0)
            return;
        out.write(std::string_view(buf, n));
    }
}

// Writes the input and closes the pipe; a child that stops reading only loses the rest.
void feed(Handle pipe, const std::string& input) {
    // The pipe is owned by this call and closes on return, which is how the child learns that the
    // input has ended.
    std::string_view rest = input;
    while (!rest.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 1U << 16));
        if (WriteFile(pipe.get(), rest.data(), chunk, &n, nullptr) == 0 || n == 0) break;
        // Advances by what was really written, which may be less than the chunk. An input of
        // 150000 bytes goes out as 65536, 65536 and 18928 when each write is complete.
        rest.remove_prefix(n);
    }
}

// Waits for the process, ending it when the deadline passes or the context ends.
DWORD awaitChild(HANDLE process, const Context& ctx, Clock::time_point deadline, bool& killed) {
    for (;;) {
        if (ctx.cancelled() || Clock::now() >= deadline) {
            TerminateProcess(process, 1);
            killed = true;
            // Termination is only started by the call above, so the exit is awaited, but for 5
            // seconds at most.
            WaitForSingleObject(process, 5000);
            break;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Waits in slices of 1 to 100 ms so that a cancelled context is noticed soon: 250 ms left
        // is waited as about 100, 100 and 50. The lower bound keeps a remainder under 1 ms from
        // becoming a busy loop.
        if (WaitForSingleObject(process, static_cast<DWORD>(std::clamp<std::int64_t>(
                                             left.count(), 1, 100))) == WAIT_OBJECT_0)
            break;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return code;
}

}  // namespace

Result<ChildOutcome> runChild(const Context& ctx, const ChildCommand& command,
                              Clock::time_point deadline) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    Handle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr));
    auto in = makePipe(true), out = makePipe(false), err = makePipe(false);
    if (!in || !out || !err)
        return std::unexpected(!in ? in.error() : !out ? out.error() : err.error());

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = command.input ? in->theirs.get() : null.get();
    si.hStdOutput = command.capture ? out->theirs.get() : null.get();
    si.hStdError = command.capture ? err->theirs.get() : null.get();
    const std::wstring program = win::toWide(command.program);
    std::wstring line = quoteArgument(program);
    for (const auto& a : command.arguments) line.append(L" ").append(quoteArgument(win::toWide(a)));
    std::wstring env = environmentBlock(command.environment);
    const std::wstring folder = win::toWide(command.workingFolder);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                       CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, env.data(),
                       folder.empty() ? nullptr : folder.c_str(), &si, &pi) == 0)
        return std::unexpected(win::lastError("start " + command.program));
    Handle process(pi.hProcess), thread(pi.hThread);
    in->theirs.reset();
    out->theirs.reset();
    err->theirs.reset();

    CappedOutput outData(command.captureLimit), errData(command.captureLimit);
    std::atomic<bool> stop{false};
    std::thread outReader, errReader, writer;
    if (command.capture) {
        outReader = std::thread(drain, out->ours.get(), std::ref(outData), std::cref(stop));
        errReader = std::thread(drain, err->ours.get(), std::ref(errData), std::cref(stop));
    }
    if (command.input) writer = std::thread(feed, std::move(in->ours), std::cref(*command.input));

    ChildOutcome outcome;
    outcome.exitCode = static_cast<int>(awaitChild(process.get(), ctx, deadline, outcome.killed));
    stop.store(true);
    for (std::thread* t : {&outReader, &errReader, &writer})
        if (t->joinable()) t->join();
    outcome.out = outData.data();
    outcome.err = errData.data();
    return outcome;
}

std::vector<std::string> processEnvironment() {
    std::vector<std::string> entries;
    const std::unique_ptr<wchar_t, decltype(&FreeEnvironmentStringsW)> block(
        GetEnvironmentStringsW(), &FreeEnvironmentStringsW);
    if (!block) return entries;
    // Steps over each entry and its NUL until an empty entry ends the block: A=1 and B=2 start at
    // 0 and 4, and the end is found at 8.
    for (const wchar_t* e = block.get(); *e != L'\0'; e += wcslen(e) + 1)
        entries.push_back(win::fromWide(e));
    return entries;
}

std::string relativeStagedPath(std::string_view name) {
    return ".\\" + std::string(name);
}

// Windows runs both itself.
ChildHost childHostFor(const std::string& /*powerShell*/, const std::string& /*loader*/) {
    return {};
}

Result<HostProgram> windowsPowerShell() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    // On success the count leaves out the NUL; when the buffer is too small it is the size needed.
    // A count above MAX_PATH therefore means that nothing usable was written.
    if (n == 0 || n > MAX_PATH) return std::unexpected(win::lastError("system folder"));
    return HostProgram{
        win::fromWide(std::wstring_view(buffer, n)) + "\\WindowsPowerShell\\v1.0\\powershell.exe",
        {}};
}

}  // namespace veltrano
