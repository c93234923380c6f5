#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/console.hpp"
#include "platform/windows/wide.hpp"

// After windows.h, which it needs.
#include <shellapi.h>

namespace veltrano {
namespace {

HANDLE standardHandle(Stream stream) {
    switch (stream) {
        case Stream::In:
            return GetStdHandle(STD_INPUT_HANDLE);
        case Stream::Out:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        default:
            return GetStdHandle(STD_ERROR_HANDLE);
    }
}

// A console answers GetConsoleMode; a pipe or a file does not.
bool consoleHandle(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
}

std::function<void()>& stopAction() {
    static std::function<void()> action;
    return action;
}

// Runs on a thread the system starts for the event. Returning TRUE keeps the process alive for
// Ctrl-C and Ctrl-Break; for a closing console, log-off or shutdown the system ends the process
// when the handler returns, so the stop must have finished by then.
BOOL WINAPI onConsoleEvent(DWORD event) {
    static std::once_flag once;
    std::call_once(once, [] { stopAction()(); });
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

}  // namespace

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    // The array is one LocalAlloc block, freed with its owner.
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> wide(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> out;
    if (!wide) return out;
    for (int i = 1; i < count; ++i) out.push_back(win::fromWide(wide.get()[i]));
    return out;
}

bool isTerminal(Stream stream) {
    return consoleHandle(standardHandle(stream));
}

// WriteConsoleW shows the text whatever the console's code page (936 on a Chinese system); a
// redirected stream gets the UTF-8 bytes as they are.
void writeText(Stream stream, std::string_view text) {
    HANDLE h = standardHandle(stream);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    if (consoleHandle(h)) {
        const std::wstring wide = win::toWide(text);
        DWORD written = 0;
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        if (WriteFile(h, text.data(), chunk, &written, nullptr) == 0 || written == 0) return;
        text.remove_prefix(written);
    }
}

Result<std::string> readStandardInput(std::size_t limit) {
    HANDLE h = standardHandle(Stream::In);
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return std::string();
    if (consoleHandle(h)) return fail("标准输入是控制台，不是管道或文件。");
    std::string bytes;
    char piece[4096];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(h, piece, sizeof piece, &n, nullptr) == 0) {
            if (GetLastError() == ERROR_BROKEN_PIPE) return bytes;  // the writer closed its end
            return fail("无法读取标准输入。");
        }
        if (n == 0) return bytes;
        bytes.append(piece, n);
        if (bytes.size() > limit) return fail("标准输入的内容过长。");
    }
}

void onStopRequest(std::function<void()> stop) {
    stopAction() = std::move(stop);
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

}  // namespace veltrano
