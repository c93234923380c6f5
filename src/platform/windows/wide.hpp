#pragma once
// The seam between our UTF-8 text and Windows' UTF-16, the owners of Windows handles, and the
// system's error texts.
#include <windows.h>

#include <bit>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace veltrano::win {

std::wstring toWide(std::string_view text);
std::string fromWide(std::wstring_view text);

// The path as the wide W functions take it; a long absolute path gets the "\\?\" form so that
// MAX_PATH does not apply.
std::wstring widePath(const std::filesystem::path& path);

// "<what>: <the system's text for code>", the system's text in UTF-8.
Error systemError(std::string_view what, DWORD code);
// The same for GetLastError().
Error lastError(std::string_view what);

// A function exported by `module`, typed; null when the module lacks it.
template <class F>
F exportedFunction(HMODULE module, const char* name) {
    return std::bit_cast<F>(GetProcAddress(module, name));
}

// Owns a HANDLE that is closed with CloseHandle; both null and INVALID_HANDLE_VALUE mean none.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(other.release()) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    // Closes the handle now; false when closing failed.
    bool reset(HANDLE next = nullptr) {
        const bool ok = !valid() || CloseHandle(h_) != 0;
        h_ = next;
        return ok;
    }

  private:
    HANDLE h_ = nullptr;
};

// Owns an open registry key.
class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    HKEY get() const { return key_; }
    HKEY* out() { return &key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace veltrano::win
