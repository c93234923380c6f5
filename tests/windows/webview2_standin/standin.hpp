#pragma once
// A stand-in for the WebView2 runtime's client library, for the tests under Wine, where no
// runtime exists. It offers the part of the runtime's COM surface the program uses, delivers every
// completion later through the calling thread's message queue as the runtime does, writes what
// the program asked of it to a log, and plays a page: it requests the start address, checks the
// answer, and makes the page's calls through the bridge's messages.
//
// The test chooses through the environment:
//   VELTRANO_WEBVIEW2_LOG       the log file, one line an event (appended)
//   VELTRANO_WEBVIEW2_SCENARIO  words, comma-separated: delayed, script-late, env-fail-once,
//                               env-fail, navigation-fails, browser-exit, browser-exit-always,
//                               renderer-exit, foreign-navigation, new-window, foreign-message,
//                               close-window
//   VELTRANO_WEBVIEW2_CALLS     the page's calls, one a line: "Name [args as JSON]"; by default
//                               "Started []" then "FitWindow [560]"
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "webview2_stubs.hpp"

namespace standin {

// A COM object of one interface (and, through `Stub`, the interfaces it extends).
template <class Stub>
class Object : public Stub {
  public:
    using Interface = typename Stub::Interface;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, __uuidof(Interface)) &&
            !answers(iid))
            return E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~Object() = default;
    // Further interfaces this object answers for (those its interface extends).
    virtual bool answers(REFIID) const { return false; }

  private:
    std::atomic<ULONG> refs_{1};
};

// Owns one reference.
template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {}
    Ref(const Ref& other) : p_(other.p_) {
        if (p_ != nullptr) p_->AddRef();
    }
    Ref& operator=(Ref other) {
        std::swap(p_, other.p_);
        return *this;
    }
    ~Ref() {
        if (p_ != nullptr) p_->Release();
    }
    static Ref share(T* p) {
        if (p != nullptr) p->AddRef();
        return Ref(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// The process's variable `name` as the program set it (not the C runtime's copy from start-up).
std::string variable(const wchar_t* name);
// Whether the scenario has `word`.
bool scenario(std::string_view word);
// Appends one line to the log.
void record(const std::string& line);
// Runs `f` on this thread's message loop after `delayMs`, or after every completion already
// queued when 0. Under "delayed", every delay is longer.
void later(std::function<void()> f, unsigned delayMs = 0);

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);
// A copy of `text` in memory from CoTaskMemAlloc, as the runtime hands out texts.
LPWSTR coText(std::wstring_view text);

}  // namespace standin
