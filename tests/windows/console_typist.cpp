// Types at a console program as a person at its window would: starts the program in a console of
// its own, waits until the screen shows PROMPT, writes KEYS into the console's input as key
// presses ("^C" in KEYS is Ctrl-C, "\r" Enter), waits for the program to end, and writes what the
// screen then shows to SCREEN_FILE (UTF-8). Exits with the program's status, or 100 when
// something here failed.
// Usage: console_typist.exe SCREEN_FILE PROMPT KEYS PROGRAM [ARGUMENT...]
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/utf16.hpp"

namespace {

using veltrano::win::fromWide;
using veltrano::win::toWide;

std::wstring screenText() {
    HANDLE out =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return {};
    CONSOLE_SCREEN_BUFFER_INFO info{};
    std::wstring text;
    if (GetConsoleScreenBufferInfo(out, &info) != 0) {
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        text.resize(cells);
        DWORD read = 0;
        ReadConsoleOutputCharacterW(out, text.data(), cells, COORD{0, 0}, &read);
        text.resize(read);
    }
    CloseHandle(out);
    return text;
}

INPUT_RECORD keyPress(wchar_t c, bool down) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down ? TRUE : FALSE;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.uChar.UnicodeChar = c;
    if (c == L'\x03') {
        r.Event.KeyEvent.wVirtualKeyCode = 'C';
        r.Event.KeyEvent.dwControlKeyState = LEFT_CTRL_PRESSED;
    } else if (c == L'\r') {
        r.Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    }
    return r;
}

bool type(const std::wstring& keys) {
    HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return false;
    std::vector<INPUT_RECORD> records;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        wchar_t c = keys[i];
        if (keys.compare(i, 2, L"^C") == 0) c = L'\x03', ++i;
        if (keys.compare(i, 2, L"\\r") == 0) c = L'\r', ++i;
        records.push_back(keyPress(c, true));
        records.push_back(keyPress(c, false));
    }
    DWORD written = 0;
    const BOOL ok =
        WriteConsoleInputW(in, records.data(), static_cast<DWORD>(records.size()), &written);
    CloseHandle(in);
    return ok != 0 && written == records.size();
}

// Waits up to `seconds` for `done`, looking every tenth of a second.
template <class Done>
bool within(int seconds, Done done) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done()) return true;
        Sleep(100);
    }
    return done();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 100;
    std::wstring command;
    for (int i = 4; i < argc; ++i)
        command += (i > 4 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                       nullptr, nullptr, &si, &pi) == 0)
        return 100;
    FreeConsole();
    const std::wstring prompt = argv[2];
    const bool attached = within(20, [&] { return AttachConsole(pi.dwProcessId) != 0; });
    const bool prompted =
        attached && within(20, [&] { return screenText().find(prompt) != std::wstring::npos; });
    const bool typed = prompted && type(argv[3]);
    const bool ended = WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0;
    std::ofstream(argv[1], std::ios::binary) << fromWide(screenText());
    DWORD status = 100;
    if (ended) GetExitCodeProcess(pi.hProcess, &status);
    if (!ended) TerminateProcess(pi.hProcess, 100);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return typed ? static_cast<int>(status) : 100;
}
