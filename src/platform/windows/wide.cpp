/*
 * Prepares paths for the wide Windows functions and turns system error codes into readable errors.
 */
#include "platform/windows/wide.hpp"

namespace veltrano::win {

std::wstring widePath(const std::filesystem::path& path) {
    std::wstring p = path.wstring();
    for (auto& c : p)
        if (c == L'/') c = L'\\';
    // MAX_PATH is 260, so paths of 248 characters or more are converted; that is where
    // CreateDirectoryW already stops.
    if (p.size() < MAX_PATH - 12 || p.starts_with(L"\\\\?\\")) return p;
    std::error_code ec;
    // Windows does not resolve dots, forward slashes or relative parts after the "\\?\" prefix, so
    // that is done first.
    const std::filesystem::path full = std::filesystem::absolute(path, ec).lexically_normal();
    if (ec) return p;
    std::wstring w = full.wstring();
    for (auto& c : w)
        if (c == L'/') c = L'\\';
    // "\\server\share\x" becomes "\\?\UNC\server\share\x".
    if (w.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + w.substr(2);
    return L"\\\\?\\" + w;
}

Error systemError(std::string_view what, DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n != 0 && buffer != nullptr ? std::wstring(buffer, n) : std::wstring();
    if (buffer != nullptr) LocalFree(buffer);
    // System texts end in a line break, which would split the message.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    std::string out(what);
    out += ": ";
    out += text.empty() ? "error " + std::to_string(code) : fromWide(text);
    return Error(out);
}

// Call it straight after the failure, before another call replaces the thread's error code.
Error lastError(std::string_view what) {
    return systemError(what, GetLastError());
}

}  // namespace veltrano::win
