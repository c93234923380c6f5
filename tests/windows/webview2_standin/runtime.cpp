// The stand-in's entry point, its environment, and the plumbing: log, scenario and the queue.
#include <cstdio>
#include <memory>

#include "args.hpp"
#include "standin.hpp"

namespace standin {

// Defined in view.cpp. The result carries one reference, which passes to the caller.
ICoreWebView2Controller* makeController(ICoreWebView2Environment* environment, HWND parent);

namespace {

// Counts calls to the entry point across the process, failed ones included; "env-fail-once"
// depends on it.
std::atomic<int> environments{0};

constexpr UINT kRun = WM_APP + 7;  // lParam: std::function<void()>*

using Job = std::function<void()>;

LRESULT CALLBACK queueProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == kRun) {
        // Takes ownership of the job that later() allocated, so it is freed once it has run.
        std::unique_ptr<Job>(reinterpret_cast<Job*>(l))->operator()();
        return 0;
    }
    if (message == WM_TIMER) {  // the timer's id is its job
        // A Windows timer repeats until killed. It must stop before the job runs: a job that pumps
        // messages could otherwise meet its own timer again and free the same pointer twice.
        KillTimer(window, w);
        std::unique_ptr<Job>(reinterpret_cast<Job*>(w))->operator()();
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

// A message-only window of the calling thread: its queue is the one the program pumps.
HWND queue() {
    // One window per thread, made at first use. Windows runs a window's procedure on the thread
    // that created it, so a job runs on the thread that called later().
    thread_local HWND window = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = queueProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"VeltranoWebView2StandIn";
        // On a second thread this fails because the class already exists, and the window is then
        // created from the existing class.
        RegisterClassW(&wc);
        return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                               wc.hInstance, nullptr);
    }();
    return window;
}

class Environment final : public Object<ICoreWebView2EnvironmentStub> {
  public:
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        record("controller requested");
        auto handler = Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
        auto self = Ref<ICoreWebView2Environment>::share(this);
        // The captures hold references because the program may release the environment or the
        // handler before the job runs.
        later([handler, self, parent] {
            // Takes over the controller's first reference and drops it when the job ends, so the
            // handler must add its own to keep the controller.
            Ref<ICoreWebView2Controller> controller(makeController(self.get(), parent));
            handler->Invoke(S_OK, controller.get());
        });
        return S_OK;
    }

    // The reason phrase is ignored and null headers become an empty text. The new response's
    // single reference passes to the caller.
    HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int status, LPCWSTR, LPCWSTR headers,
                              ICoreWebView2WebResourceResponse** response) override {
        *response = new Response(content, status, headers != nullptr ? headers : L"");
        return S_OK;
    }
};

}  // namespace

std::string variable(const wchar_t* name) {
    // Room for the longest value Windows allows, 32767 characters, and its terminator.
    std::wstring value(32768, L'\0');
    const DWORD size =
        GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // The call returns 0 for an unset variable and the needed size for one that does not fit; both
    // give an empty text.
    value.resize(size < value.size() ? size : 0);
    return utf8(value);
}

// Compares whole words, so "browser-exit" does not match "browser-exit-always". Spaces are not
// trimmed. For "delayed,new-window" the comma is at 7, so 8 characters go and "new-window" is
// compared next.
bool scenario(std::string_view word) {
    const std::string words = variable(L"VELTRANO_WEBVIEW2_SCENARIO");
    std::string_view rest = words;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        if (rest.substr(0, comma) == word) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

void record(const std::string& line) {
    const std::string path = variable(L"VELTRANO_WEBVIEW2_LOG");
    if (path.empty()) return;
    // Opened and closed for each line, so earlier lines are already in the file if the process
    // ends abruptly. Binary mode keeps "\n" from becoming "\r\n".
    if (FILE* log = _wfopen(wide(path).c_str(), L"ab")) {
        std::fprintf(log, "%s\n", line.c_str());
        std::fclose(log);
    }
}

void later(std::function<void()> f, unsigned delayMs) {
    if (scenario("delayed")) delayMs += 150;
    auto* job = new Job(std::move(f));
    // Posted messages keep their order, which lets a job without delay run after those queued
    // before it. Under "delayed" even a delay of 0 becomes 150 and takes the timer path.
    if (delayMs == 0) {
        PostMessageW(queue(), kRun, 0, reinterpret_cast<LPARAM>(job));
        return;
    }
    // The job's address is a distinct timer id for as long as the job lives, so pending timers do
    // not replace each other.
    SetTimer(queue(), reinterpret_cast<UINT_PTR>(job), delayMs, nullptr);
}

std::string utf8(std::wstring_view text) {
    // The first call measures and the second converts. The length is passed explicitly, so no
    // terminator is needed or counted.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

LPWSTR coText(std::wstring_view text) {
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    text.copy(out, text.size());
    out[text.size()] = L'\0';
    return out;
}

}  // namespace standin

// The entry point the runtime's loader calls: check for a running instance, the kind of runtime,
// the user data folder, options.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(
        bool, int, PCWSTR userDataFolder, IUnknown*,
        ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    using namespace standin;
    // Kept in a local so that the check below uses this call's own number: under "env-fail-once"
    // call 1 fails and call 2 succeeds.
    const int made = ++environments;
    record("environment " + std::to_string(made) + " " +
           (userDataFolder != nullptr ? utf8(userDataFolder) : std::string("(none)")));
    if (done == nullptr) return E_POINTER;
    const bool failing = scenario("env-fail") || (scenario("env-fail-once") && made == 1);
    auto handler = Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
    later([handler, failing] {
        if (failing) {
            record("environment failed");
            handler->Invoke(E_FAIL, nullptr);
            return;
        }
        Ref<ICoreWebView2Environment> environment(new Environment);
        handler->Invoke(S_OK, environment.get());
    });
    return S_OK;
}
