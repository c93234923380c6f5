#pragma once
// Windows paths in UTF-16, the owners of Windows handles, and the system's error texts (the UTF-8
// conversion itself is in utf16.hpp).
#include <windows.h>

#include <objbase.h>

#include <bit>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.hpp"
#include "platform/windows/utf16.hpp"

namespace veltrano::win {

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

// Owns a loaded module. `system` loads from the system folder only, so that a DLL planted beside
// the program is never picked up instead.
class Module {
  public:
    Module() = default;
    explicit Module(HMODULE m) : m_(m) {}
    ~Module() {
        if (m_ != nullptr) FreeLibrary(m_);
    }
    Module(Module&& other) noexcept : m_(std::exchange(other.m_, nullptr)) {}
    Module& operator=(Module&& other) noexcept {
        if (this != &other) {
            if (m_ != nullptr) FreeLibrary(m_);
            m_ = std::exchange(other.m_, nullptr);
        }
        return *this;
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    static Module system(const wchar_t* name) {
        return Module(LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    }
    HMODULE get() const { return m_; }
    // Keeps the module loaded for the rest of the process.
    void keep() { m_ = nullptr; }

  private:
    HMODULE m_ = nullptr;
};

// Owns a COM interface pointer.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {}
    ~ComPtr() { reset(); }
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    ComPtr& operator=(const ComPtr& other) {
        if (this != &other) {
            if (other.p_ != nullptr) other.p_->AddRef();
            reset();
            p_ = other.p_;
        }
        return *this;
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            reset();
            p_ = std::exchange(other.p_, nullptr);
        }
        return *this;
    }
    // Keeps its own reference to `p`, which the caller still owns.
    static ComPtr share(T* p) {
        if (p != nullptr) p->AddRef();
        return ComPtr(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    T** out() {
        reset();
        return &p_;
    }
    void reset() {
        if (p_ != nullptr) std::exchange(p_, nullptr)->Release();
    }

  private:
    T* p_ = nullptr;
};

// Owns memory that COM handed out with CoTaskMemAlloc (texts of WebView2 and the shell).
class CoText {
  public:
    CoText() = default;
    ~CoText() { CoTaskMemFree(p_); }
    CoText(const CoText&) = delete;
    CoText& operator=(const CoText&) = delete;
    wchar_t** out() { return &p_; }
    std::wstring_view view() const {
        return p_ != nullptr ? std::wstring_view(p_) : std::wstring_view();
    }

  private:
    wchar_t* p_ = nullptr;
};

}  // namespace veltrano::win
