// Holds a file open as another program does for a moment (a virus scanner, an editor):
//   file_holder PATH SHARE MS
// opens PATH with SHARE ("read-write": others may read and write it but not delete or rename
// it; "none": nothing at all), creates PATH.held once it has, and lets go after MS milliseconds
// (-1: never; the test ends it).
#include <windows.h>

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const std::string path = argv[1];
    const DWORD share = std::string(argv[2]) == "none" ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    HANDLE held = CreateFileA((path + ".held").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(held);
    const long ms = std::strtol(argv[3], nullptr, 10);
    Sleep(ms < 0 ? INFINITE : static_cast<DWORD>(ms));
    CloseHandle(file);
    return 0;
}
