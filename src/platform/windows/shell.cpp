#include "platform/windows/shell.hpp"

#include <shellapi.h>
#include <shobjidl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/page_bridge.hpp"
#include "platform/windows/wide.hpp"
#include "platform/windows/worker.hpp"

namespace veltrano {
namespace {

using nlohmann::json;
using win::fromWide;
using win::toWide;

constexpr UINT kRunOnWindowThread = WM_APP + 1;  // lParam: std::function<void()>*
constexpr UINT kAnswers = WM_APP + 2;            // answers are waiting in the mailbox

struct Answer {
    long long id;
    bool ok;
    json value;
};

// Answers of page calls on their way from the workers to the window's thread. Shared with the
// workers, which may outlive the window: what the window never took goes with the last owner.
struct Mailbox {
    std::atomic<HWND> window{nullptr};
    std::mutex mutex;
    std::vector<Answer> answers;

    // Leaves `answer` for the window's thread; dropped when the window has gone.
    void post(Answer answer) {
        std::lock_guard lock(mutex);
        HWND w = window.load();
        if (w == nullptr) return;
        answers.push_back(std::move(answer));
        if (answers.size() == 1) PostMessageW(w, kAnswers, 0, 0);
    }
    // No answer is left for a window that has gone; those waiting are freed now.
    void close() {
        std::lock_guard lock(mutex);
        window.store(nullptr);
        answers.clear();
    }
    std::vector<Answer> take() {
        std::lock_guard lock(mutex);
        return std::exchange(answers, {});
    }
};

// Per-monitor DPI awareness for this thread while it lives, so that every coordinate is in
// physical pixels; the thread's previous awareness comes back at the end. Version 2 where the
// system knows it, else version 1 (Windows 10 1607, Wine), which measures in the same pixels.
// Without the function (before Windows 10 1607) it stays invalid, and the caller gives up.
class PhysicalPixels {
  public:
    PhysicalPixels() : user32_(win::Module::system(L"user32.dll")) {
        set_ = win::exportedFunction<Set>(user32_.get(), "SetThreadDpiAwarenessContext");
        if (set_ == nullptr) return;
        previous_ = set_(context(-4));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2
        if (previous_ == nullptr && GetLastError() == ERROR_INVALID_PARAMETER)
            previous_ = set_(context(-3));  // DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE
    }
    ~PhysicalPixels() {
        if (previous_ != nullptr) set_(previous_);
    }
    PhysicalPixels(const PhysicalPixels&) = delete;
    PhysicalPixels& operator=(const PhysicalPixels&) = delete;
    explicit operator bool() const { return previous_ != nullptr; }

  private:
    using Set = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
    static DPI_AWARENESS_CONTEXT context(INT_PTR value) {
        return reinterpret_cast<DPI_AWARENESS_CONTEXT>(value);
    }
    win::Module user32_;
    Set set_ = nullptr;
    DPI_AWARENESS_CONTEXT previous_ = nullptr;
};

// The first top-level window of `windowClass` that belongs to this process: another running copy
// has windows of the same class.
HWND ownWindow(const std::wstring& windowClass) {
    const DWORD self = GetCurrentProcessId();
    HWND found = nullptr;
    while ((found = FindWindowExW(nullptr, found, windowClass.c_str(), nullptr)) != nullptr) {
        DWORD owner = 0;
        GetWindowThreadProcessId(found, &owner);
        if (owner == self) return found;
    }
    return nullptr;
}

Rect rectOf(const RECT& r) {
    return {static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
            static_cast<int>(r.bottom)};
}

class Win32Shell final : public Shell {
  public:
    Win32Shell(const ShellOptions& options, std::unique_ptr<PageHost> host)
        : options_(options), host_(std::move(host)), windowClass_(toWide(options.windowClass)) {}

    Status run();

    Result<std::string> readClipboard() override;
    Status writeClipboard(const std::string& text) override;
    void openInBrowser(const std::string& address) override;
    Result<std::string> saveFileDialog(
        const std::string& title, const std::string& defaultName,
        const std::vector<std::pair<std::string, std::string>>& filters) override;
    void quit() override {
        if (HWND w = mailbox_->window.load(); w != nullptr) PostMessageW(w, WM_CLOSE, 0, 0);
    }
    std::optional<WindowGeometry> windowGeometry() override;
    std::optional<Rect> placeWindow(int x, int y, int width, int height) override;

  private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
    Status createWindow();
    void receive(std::string_view text);
    void hostFailed(const Error& error);

    // Runs `f` on the window's thread (clipboard, dialogs and the shell's COM objects belong to
    // it) and returns its result; `fallback` once the window has gone.
    template <class R, class F>
    R onWindowThread(R fallback, F&& f) {
        if (GetCurrentThreadId() == thread_) return f();
        HWND w = mailbox_->window.load();
        if (w == nullptr) return fallback;
        std::optional<R> result;
        std::function<void()> job = [&] { result.emplace(f()); };
        SendMessageW(w, kRunOnWindowThread, 0, reinterpret_cast<LPARAM>(&job));
        return result ? std::move(*result) : fallback;
    }

    const ShellOptions& options_;
    std::unique_ptr<PageHost> host_;
    std::wstring windowClass_;
    Context context_;
    std::shared_ptr<Mailbox> mailbox_ = std::make_shared<Mailbox>();
    DWORD thread_ = GetCurrentThreadId();
    std::optional<Error> failure_;
};

LRESULT CALLBACK Win32Shell::windowProc(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Win32Shell*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(window, message, w, l)
                           : DefWindowProcW(window, message, w, l);
}

LRESULT Win32Shell::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case kRunOnWindowThread:
            (*reinterpret_cast<std::function<void()>*>(l))();
            return 0;
        case kAnswers:
            for (const Answer& answer : mailbox_->take())
                host_->evaluate(settleScript(answer.id, answer.ok, answer.value));
            return 0;
        case WM_SIZE: {
            RECT client{};
            if (GetClientRect(window, &client)) host_->resize(client);
            return 0;
        }
        case WM_MOVE:
            host_->moved();
            return 0;
        case WM_DPICHANGED: {
            // The system's suggestion keeps the window the same size in inches on its new screen.
            const auto* suggested = reinterpret_cast<const RECT*>(l);
            SetWindowPos(window, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            host_->focus();
            return 0;
        case WM_DESTROY:
            mailbox_->close();
            context_.cancel();
            if (options_.onEnd) options_.onEnd();
            host_->close();
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

Status Win32Shell::createWindow() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowProc;
    wc.hInstance = instance;
    // The program's icon is resource 1; a program without one gets the default.
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = windowClass_.c_str();
    if (RegisterClassExW(&wc) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return std::unexpected(win::lastError("RegisterClassExW"));
    DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    if (options_.resizable) style |= WS_THICKFRAME | WS_MAXIMIZEBOX;
    HWND window = CreateWindowExW(0, windowClass_.c_str(), toWide(options_.title).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, options_.width, options_.height,
                                  nullptr, nullptr, instance, this);
    if (window == nullptr) return std::unexpected(win::lastError("CreateWindowExW"));
    mailbox_->window.store(window);
    return {};
}

void Win32Shell::receive(std::string_view text) {
    auto request = parsePageCall(text);
    if (!request) return;
    // Operations may be slow (network, child processes): each runs on a worker of its own and
    // answers through the window's queue. A worker that finishes after the window has gone drops
    // its answer.
    const long long id = request->id;
    auto started =
        win::startWorker([mailbox = mailbox_, call = options_.call, request = std::move(*request)] {
            auto result = call(request.name, request.args);
            mailbox->post(Answer{request.id, result.has_value(),
                                 result ? *result : json(result.error().text())});
        });
    if (!started) {
        const Error refused = Error("操作未能完成，请重试。").withDetail(started.error().text());
        mailbox_->post(Answer{id, false, json(refused.text())});
    }
}

void Win32Shell::hostFailed(const Error& error) {
    if (!failure_) failure_ = error;
    if (HWND w = mailbox_->window.load(); w != nullptr) DestroyWindow(w);
}

Status Win32Shell::run() {
    // The window's thread is a single-threaded apartment: WebView2 and the shell's dialogs need
    // one.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    struct ComScope {
        bool on;
        ~ComScope() {
            if (on) CoUninitialize();
        }
    } comScope{SUCCEEDED(com)};

    auto started = host_->prepare();
    if (started) started = createWindow();
    const bool windowMade = started.has_value();
    if (started) {
        if (options_.onStart) options_.onStart(context_, *this);
        if (!options_.hidden) ShowWindow(mailbox_->window.load(), SW_SHOWNORMAL);
        started = host_->start(mailbox_->window.load(), options_,
                               {[this](std::string_view m) { receive(m); },
                                [this](const Error& e) { hostFailed(e); }});
        if (!started) hostFailed(started.error());
    }
    // Once there was a window, the loop runs until its quit message, even after a failed start:
    // a quit message left in the queue would close the error's message box at once.
    if (windowMade) {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    context_.cancel();
    host_.reset();  // its COM objects go while the apartment is still there
    if (!started) failure_ = started.error();
    if (!failure_) return {};
    const Error error = *failure_;
    if (!options_.hidden)
        MessageBoxW(nullptr, toWide(error.text()).c_str(), toWide(options_.title).c_str(),
                    MB_OK | MB_ICONERROR);
    return fail(error);
}

Result<std::string> Win32Shell::readClipboard() {
    return onWindowThread(Result<std::string>(fail("窗口已关闭")), [this]() -> Result<std::string> {
        if (!OpenClipboard(mailbox_->window.load()))
            return std::unexpected(win::lastError("OpenClipboard"));
        std::optional<std::string> text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                const SIZE_T capacity = GlobalSize(data) / sizeof(wchar_t);
                text = fromWide(std::wstring_view(chars, wcsnlen(chars, capacity)));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        if (!text) return fail("剪贴板中没有文字");
        return *text;
    });
}

Status Win32Shell::writeClipboard(const std::string& text) {
    return onWindowThread(Status(fail("窗口已关闭")), [&]() -> Status {
        const std::wstring wide = toWide(text);
        const SIZE_T bytes = (wide.size() + 1) * sizeof(wchar_t);
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (memory == nullptr) return std::unexpected(win::lastError("GlobalAlloc"));
        if (void* p = GlobalLock(memory); p != nullptr) {
            std::memcpy(p, wide.c_str(), bytes);
            GlobalUnlock(memory);
        }
        if (!OpenClipboard(mailbox_->window.load())) {
            GlobalFree(memory);
            return std::unexpected(win::lastError("OpenClipboard"));
        }
        EmptyClipboard();
        // The clipboard owns the memory once SetClipboardData succeeds.
        const bool ok = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
        const Error failure = win::lastError("SetClipboardData");
        CloseClipboard();
        if (!ok) {
            GlobalFree(memory);
            return std::unexpected(failure);
        }
        return {};
    });
}

void Win32Shell::openInBrowser(const std::string& address) {
    // The address is the one thing opened, never a command line; only web addresses go out.
    if (!address.starts_with("https://") && !address.starts_with("http://")) return;
    onWindowThread(true, [&] {
        ShellExecuteW(mailbox_->window.load(), L"open", toWide(address).c_str(), nullptr, nullptr,
                      SW_SHOWNORMAL);
        return true;
    });
}

Result<std::string> Win32Shell::saveFileDialog(
    const std::string& title, const std::string& defaultName,
    const std::vector<std::pair<std::string, std::string>>& filters) {
    return onWindowThread(Result<std::string>(fail("窗口已关闭")), [&]() -> Result<std::string> {
        win::ComPtr<IFileSaveDialog> dialog;
        HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_PPV_ARGS(dialog.out()));
        if (FAILED(hr))
            return std::unexpected(win::systemError("保存对话框", static_cast<DWORD>(hr)));
        std::vector<std::pair<std::wstring, std::wstring>> wide;
        wide.reserve(filters.size());
        for (const auto& [name, pattern] : filters)
            wide.emplace_back(toWide(name), toWide(pattern));
        std::vector<COMDLG_FILTERSPEC> types;
        types.reserve(wide.size());
        for (const auto& [name, pattern] : wide) types.push_back({name.c_str(), pattern.c_str()});
        if (!types.empty()) dialog->SetFileTypes(static_cast<UINT>(types.size()), types.data());
        dialog->SetTitle(toWide(title).c_str());
        dialog->SetFileName(toWide(defaultName).c_str());
        dialog->SetOptions(FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
        hr = dialog->Show(mailbox_->window.load());
        if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
        if (FAILED(hr))
            return std::unexpected(win::systemError("保存对话框", static_cast<DWORD>(hr)));
        win::ComPtr<IShellItem> item;
        win::CoText path;
        if (FAILED(dialog->GetResult(item.out())) ||
            FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, path.out())))
            return fail("无法读取所选的保存位置。");
        return fromWide(path.view());
    });
}

std::optional<WindowGeometry> Win32Shell::windowGeometry() {
    PhysicalPixels physical;
    if (!physical) return std::nullopt;
    HWND window = ownWindow(windowClass_);
    if (window == nullptr) return std::nullopt;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    if (!GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor))
        return std::nullopt;
    RECT outer{}, client{};
    if (!GetWindowRect(window, &outer) || !GetClientRect(window, &client)) return std::nullopt;
    return WindowGeometry{rectOf(monitor.rcWork), rectOf(outer), rectOf(client)};
}

std::optional<Rect> Win32Shell::placeWindow(int x, int y, int width, int height) {
    PhysicalPixels physical;
    if (!physical) return std::nullopt;
    HWND window = ownWindow(windowClass_);
    if (window == nullptr ||
        !SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE))
        return std::nullopt;
    RECT outer{};
    if (!GetWindowRect(window, &outer)) return std::nullopt;
    return rectOf(outer);
}

}  // namespace

Status runWin32Shell(const ShellOptions& options, std::unique_ptr<PageHost> host) {
    Win32Shell shell(options, std::move(host));
    return shell.run();
}

Status runShell(const ShellOptions& options) {
    return runWin32Shell(options, webView2Host());
}

}  // namespace veltrano
