// The program imports at start only KnownDLLs, which Windows always takes from the system folder;
// the other system DLLs it calls (WinHTTP, BCrypt, WinTrust, Crypt32) are delay-imported
// (cmake/delayed_imports.cmake), and the hook below loads each from the system folder alone when
// it is first called. Defining the hook here, in the file that start-up calls into, keeps the
// linker from taking MinGW's empty one instead.
#include <windows.h>

#include <delayimp.h>

#include <string>

#include "platform/library_search.hpp"

namespace {

FARPROC WINAPI loadFromSystemFolder(unsigned notice, PDelayLoadInfo info) {
    if (notice != dliNotePreLoadLibrary || info == nullptr || info->szDll == nullptr)
        return nullptr;
    // The import table's DLL names are ASCII.
    const std::string narrow(info->szDll);
    const std::wstring name(narrow.begin(), narrow.end());
    return reinterpret_cast<FARPROC>(
        LoadLibraryExW(name.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
}

}  // namespace

extern "C" {
PfnDliHook __pfnDliNotifyHook2 = loadFromSystemFolder;
}

namespace veltrano {

void restrictLibrarySearch() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace veltrano
