// Keeps the Wine prefix's desktop in use while the Windows suite runs. Wine closes a desktop one
// second after its last user process has gone: it hides the desktop's name and asks its
// explorer to quit, and a program that starts in that moment has to wait for a new explorer
// while the old one is still tearing down; under load that took seconds. A hidden window here
// makes this process a user of the desktop for the whole run, so the desktop is never closed.
// The test set-up starts it and ends it with the suite's wineserver.
#include <windows.h>

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    HWND window = CreateWindowExW(0, L"STATIC", L"veltrano desktop holder", WS_POPUP, 0, 0, 1, 1,
                                  nullptr, nullptr, instance, nullptr);
    if (!window) return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
