#pragma once
// The WinHTTP session of the program's own requests (key checks, downloads): it follows the proxy
// the user chose in Windows' settings, a PAC script included, where the system can do that
// (Windows 8.1 and later); older systems take the machine-wide WinHTTP setting.
#include <windows.h>
// windows.h first: winhttp.h needs its types.
#include <winhttp.h>

namespace veltrano::win {

struct SystemSession {
    HINTERNET handle = nullptr;  // the caller closes it; null when WinHTTP is not available
    DWORD access = 0;            // the WINHTTP_ACCESS_TYPE_* the session was opened with
};

SystemSession openSystemSession();

}  // namespace veltrano::win
