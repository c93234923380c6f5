/*
 * Reads and sets variables of this process's environment through the wide Win32 calls, with UTF-8
 * on the caller's side.
 */
#include "platform/environment.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {

std::string environmentValue(std::string_view name) {
    const std::wstring wname = win::toWide(name);
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD n =
            GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) return {};
        if (n < value.size()) {
            value.resize(n);
            return win::fromWide(value);
        }
        // When the buffer is too small, n counts the terminator too: a 300-character value gives
        // 301, and the next pass returns 300.
        value.resize(n);
    }
}

bool setEnvironmentValue(std::string_view name, const std::optional<std::string>& value) {
    const std::wstring wname = win::toWide(name);
    if (!value) return SetEnvironmentVariableW(wname.c_str(), nullptr) != 0;
    return SetEnvironmentVariableW(wname.c_str(), win::toWide(*value).c_str()) != 0;
}

}  // namespace veltrano
