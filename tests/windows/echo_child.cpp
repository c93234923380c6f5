// A child for the runner tests. It reports its arguments (as the C runtime reads them), its
// working folder and the environment values the runner sets, on standard output with CRLF ends and
// into report.txt; its last argument picks extra behaviour ("spawn" leaves a grandchild that
// holds the pipes).
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

std::wstring value(const wchar_t* name) {
    wchar_t buf[4096];
    const DWORD n = GetEnvironmentVariableW(name, buf, 4096);
    return n == 0 ? L"<none>" : std::wstring(buf, n);
}

void put(HANDLE h, const std::string& bytes) {
    DWORD n = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::wstring last = argc > 1 ? argv[argc - 1] : L"";
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (last.ends_with(L"flood")) {
        put(out, std::string(100000, 'x'));
        put(CreateFileW(L"done", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), "yes");
        return 0;
    }
    if (last.ends_with(L"sleep")) Sleep(60000);
    if (last.ends_with(L"spawn")) {
        // A grandchild that holds the inherited pipes for a minute; its id in grandchild.pid.
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring line = L"\"" + std::wstring(self) + L"\" sleep";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                           &pi) != 0) {
            HANDLE file = CreateFileW(L"grandchild.pid", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      0, nullptr);
            put(file, std::to_string(pi.dwProcessId));
            CloseHandle(file);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
    std::string report;
    for (int i = 1; i < argc; ++i) report += "arg:" + utf8(argv[i]) + "\r\n";
    wchar_t folder[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, folder);
    report += "folder:" + utf8(folder) + "\r\ncodex:" + utf8(value(L"CODEX_HOME")) +
              "\r\nmodules:" + utf8(value(L"PSModulePath")) + "\r\n";
    if (last.ends_with(L"stdin")) {
        char buf[256];
        DWORD n = 0;
        ReadFile(GetStdHandle(STD_INPUT_HANDLE), buf, sizeof buf, &n, nullptr);
        report += "input:" + std::string(buf, n);
    }
    put(out, report);
    HANDLE file = CreateFileW(L"report.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    put(file, report);
    CloseHandle(file);
    if (last.ends_with(L"blocked")) {
        put(GetStdHandle(STD_ERROR_HANDLE), "PSSecurityException\r\n");
        return 1;
    }
    return last.ends_with(L"fail") ? 3 : 0;
}
