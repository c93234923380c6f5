// A DLL that another program plants beside ours, under the name of a system DLL (built once per
// name, exporting every function of the real one as a stub that fails). Loaded, it leaves
// "<its own file>.loaded" beside itself, which is all the test looks for.
#include <windows.h>

extern "C" __declspec(dllexport) long long plantedStub() {
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH + 8] = {};
    const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return TRUE;
    lstrcatW(path, L".loaded");
    HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    return TRUE;
}
