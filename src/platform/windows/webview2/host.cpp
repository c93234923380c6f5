// The page in the WebView2 control: served from memory under a private origin through the web
// resource request event, never from disk; navigation kept on that origin, no new windows, no
// developer tools, context menu, zoom, status bar or browser shortcuts.
//
// Every completion and event handler holds a token of the host's life instead of the host: the
// runtime may call one after the window closed the host, and then it does nothing.
#include "platform/page_bridge.hpp"
#include "platform/windows/shell.hpp"
#include "platform/windows/webview2/page.hpp"
#include "platform/windows/webview2/runtime.hpp"

namespace veltrano {
namespace {

using win::ComPtr;
using win::CoText;
using win::fromWide;
using win::Handler;
using win::toWide;

// Creation tried this many times in all, with the lookup done again before each retry.
constexpr int kCreateAttempts = 4;
// Multiplied by the attempts made so far: the waits are 250, 500 and 750 ms, and the fourth
// failure is final.
constexpr UINT kRetryDelayMs = 250;

// The HRESULT goes to systemError as a DWORD with its bits unchanged; `step` names the call that
// failed.
Error runtimeFailure(const char* step, HRESULT hr) {
    return Error::wrap("WebView2 运行时无法显示页面：%w",
                       win::systemError(step, static_cast<DWORD>(hr)));
}

// Creation is a chain of callbacks on the window's message loop: createEnvironment,
// environmentReady, controllerReady, scriptReady, then navigationDone for the first page. A
// failure while creating the environment or controller may go back to the start through
// retryOrFail and a timer; later ones end in failed(). Members are filled as the chain advances,
// so the public calls check for null.
class WebView2Host final : public PageHost {
  public:
    // Covers an owner that did not call close(); after an earlier close() it does nothing.
    ~WebView2Host() override { close(); }

    // Must succeed before start(), because createEnvironment() loads the library named in
    // `runtime_`.
    Status prepare() override {
        auto runtime = win::findWebView2Runtime();
        if (!runtime) return fail(runtime.error());
        runtime_ = *runtime;
        return {};
    }

    // Keeps a pointer to `options`, not a copy: they are read again for the bridge script and for
    // each page request, so they must outlive the host's use. An error returned here is only one
    // known at once; later ones arrive through events.failed.
    Status start(HWND window, const ShellOptions& options, Events events) override {
        window_ = window;
        options_ = &options;
        events_ = std::move(events);
        return createEnvironment();
    }

    void resize(const RECT& client) override {
        // A size that comes before the controller exists is dropped; controllerReady reads the
        // client area itself to make up for it.
        if (controller_) controller_->put_Bounds(client);
    }

    void moved() override {
        if (controller_) controller_->NotifyParentWindowPositionChanged();
    }

    void focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    void evaluate(const std::string& script) override {
        // A script sent before the view exists is dropped, not queued, and its result is not
        // collected.
        if (view_) view_->ExecuteScript(toWide(script).c_str(), nullptr);
    }

    void close() override {
        if (!alive_) return;
        // Ending the token first marks the host as closed: a second close() returns at once and
        // failed() reports nothing more.
        alive_.reset();
        // The pending retry holds this object's bare address as its timer id and has no token to
        // check, so it must be stopped here.
        if (window_ != nullptr) KillTimer(window_, timerId());
        dropBrowser();
    }

  private:
    using Token = std::weak_ptr<WebView2Host*>;

    // `f(host, args...)` while the host lives; S_OK without it afterwards.
    template <class Interface, class... Args, class F>
    ComPtr<Interface> handler(F f) {
        // The handler owns a weak token and a copy of `f`, so a handler the runtime still holds
        // does not prolong the host's life. The token points to a cell holding the host's address,
        // hence the double dereference.
        return Handler<Interface, Args...>::make(
            [token = Token(alive_), f](Args... args) -> HRESULT {
                auto host = token.lock();
                return host ? f(**host, args...) : S_OK;
            });
    }

    // A TIMERPROC gets no context argument, so the id carries the host's address and retryNow
    // casts it back.
    UINT_PTR timerId() const { return reinterpret_cast<UINT_PTR>(this); }
    static void CALLBACK retryNow(HWND window, UINT, UINT_PTR id, DWORD);

    Status createEnvironment();
    HRESULT environmentReady(HRESULT hr, ICoreWebView2Environment* environment);
    HRESULT controllerReady(HRESULT hr, ICoreWebView2Controller* controller);
    HRESULT scriptReady(HRESULT hr);
    HRESULT navigationDone(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT processFailed(ICoreWebView2ProcessFailedEventArgs* args);
    void lockDown();
    void configure();
    void watch();
    void retryOrFail(const char* step, HRESULT hr);
    void dropBrowser();
    void failed(const Error& error) {
        if (alive_) events_.failed(error);
    }

    // The strong reference behind every Token. It shares only the small cell with the pointer; the
    // host itself stays owned by its unique_ptr.
    std::shared_ptr<WebView2Host*> alive_ = std::make_shared<WebView2Host*>(this);
    win::WebView2Runtime runtime_;
    HWND window_ = nullptr;
    const ShellOptions* options_ = nullptr;
    Events events_;
    // Counts tries of the current creation; cleared once a view is obtained and before the restart
    // after a browser exit.
    int attempts_ = 0;
    bool recovered_ = false;  // the browser process was started again once
    bool shown_ = false;      // the page's first navigation succeeded
    // Kept after creation because servePage needs it to build each response.
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
};

Status WebView2Host::createEnvironment() {
    // Counted before the call, so retryOrFail sees 1 after the first failure.
    ++attempts_;
    auto done = handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                        ICoreWebView2Environment*>(
        [](WebView2Host& host, HRESULT hr, ICoreWebView2Environment* e) {
            return host.environmentReady(hr, e);
        });
    // Only failures reported to the completion handler are retried. One returned from here goes to
    // the caller, which passes it on or ends the host.
    return win::createWebView2Environment(runtime_, win::webView2UserDataFolder(), done.get());
}

void CALLBACK WebView2Host::retryNow(HWND window, UINT, UINT_PTR id, DWORD) {
    // SetTimer repeats until killed; this makes it fire once per retry.
    KillTimer(window, id);
    auto* host = reinterpret_cast<WebView2Host*>(id);
    // The runtime's path contains its version folder, so an update between two attempts can make
    // the old path stale.
    auto runtime = win::findWebView2Runtime();
    if (!runtime) return host->failed(runtime.error());
    host->runtime_ = *runtime;
    if (auto started = host->createEnvironment(); !started) host->failed(started.error());
}

void WebView2Host::retryOrFail(const char* step, HRESULT hr) {
    // Each retry starts from nothing: an environment left from the failed attempt must not mix
    // with the next one.
    dropBrowser();
    // The order matters: SetTimer runs only when a retry is worthwhile and attempts remain. If it
    // returns 0 no timer was set and no retry would come, so that is reported as a failure too.
    if (!win::worthRetrying(hr) || attempts_ >= kCreateAttempts ||
        SetTimer(window_, timerId(), kRetryDelayMs * attempts_, retryNow) == 0)
        return failed(runtimeFailure(step, hr));
}

// The controller is closed explicitly, since other references may outlive ours and releasing would
// then not end it. Works on a half-built or already empty host.
void WebView2Host::dropBrowser() {
    view_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
}

HRESULT WebView2Host::environmentReady(HRESULT hr, ICoreWebView2Environment* environment) {
    if (FAILED(hr) || environment == nullptr) {
        // Success with a null pointer is turned into E_POINTER, because worthRetrying and the
        // message need a failing code.
        retryOrFail("CreateCoreWebView2Environment", FAILED(hr) ? hr : E_POINTER);
        return S_OK;
    }
    // COM lends callback arguments only for the length of the call, so the host needs its own
    // reference.
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    // Not through handler(): a controller that arrives after the host closed is closed too.
    auto done = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                        ICoreWebView2Controller*>::make([token =
                                                             Token(alive_)](
                                                            HRESULT result,
                                                            ICoreWebView2Controller* c) -> HRESULT {
        if (auto host = token.lock()) return (*host)->controllerReady(result, c);
        // Nobody is left to own this controller, and it would otherwise stay attached to the
        // window.
        if (c != nullptr) c->Close();
        return S_OK;
    });
    hr = environment_->CreateCoreWebView2Controller(window_, done.get());
    // Covers a refusal at the call itself; a failure while creating arrives at controllerReady.
    // The handlers answer S_OK either way, because errors travel through retryOrFail and failed().
    if (FAILED(hr)) retryOrFail("CreateCoreWebView2Controller", hr);
    return S_OK;
}

HRESULT WebView2Host::controllerReady(HRESULT hr, ICoreWebView2Controller* controller) {
    if (FAILED(hr) || controller == nullptr) {
        retryOrFail("CreateCoreWebView2Controller", FAILED(hr) ? hr : E_POINTER);
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    hr = controller_->get_CoreWebView2(view_.out());
    if (FAILED(hr) || !view_) {
        // From here on errors are final: a controller without its view, or a bridge that cannot be
        // added, is not retried.
        failed(runtimeFailure("get_CoreWebView2", FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    attempts_ = 0;
    // All handlers are registered before the first Navigate, which waits for scriptReady, so the
    // first page request already finds its filter and its origin check.
    lockDown();
    configure();
    watch();
    RECT client{};
    // Sizes the control from the window as it is now, since resize() calls made during creation
    // had no controller to reach.
    GetClientRect(window_, &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(TRUE);
    // The page loads once the bridge is sure to run in it: a page that started before would
    // have no window.veltrano and no working button.
    const std::string bridge =
        bridgeScript(options_->operations, "(m) => window.chrome.webview.postMessage(m)");
    // Only asks for the registration; scriptReady continues when the runtime confirms it. The
    // script then runs in each new document, so a reload gets the bridge again.
    hr = view_->AddScriptToExecuteOnDocumentCreated(
        toWide(bridge).c_str(),
        handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>(
            [](WebView2Host& host, HRESULT result, LPCWSTR) { return host.scriptReady(result); })
            .get());
    if (FAILED(hr)) failed(runtimeFailure("AddScriptToExecuteOnDocumentCreated", hr));
    return S_OK;
}

HRESULT WebView2Host::scriptReady(HRESULT hr) {
    // The browser may have exited since the script was added; dropBrowser has then cleared the
    // view, and the restart runs its own chain.
    if (!view_) return S_OK;
    if (FAILED(hr)) {
        failed(runtimeFailure("AddScriptToExecuteOnDocumentCreated", hr));
        return S_OK;
    }
    hr = view_->Navigate(toWide(win::pageAddress("index.html")).c_str());
    if (FAILED(hr)) failed(runtimeFailure("Navigate", hr));
    return S_OK;
}

void WebView2Host::lockDown() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.out())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        // Accelerator keys and pinch zoom sit on later versions of the settings interface, so each
        // is queried for and skipped when the runtime does not offer it.
        ComPtr<ICoreWebView2Settings3> keys;
        if (SUCCEEDED(settings->QueryInterface(IID_PPV_ARGS(keys.out()))) && keys)
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
        ComPtr<ICoreWebView2Settings5> touch;
        if (SUCCEEDED(settings->QueryInterface(IID_PPV_ARGS(touch.out()))) && touch)
            touch->put_IsPinchZoomEnabled(FALSE);
    }
    // Receives the registration ids, which are not kept: the handlers stay for the life of the
    // view.
    EventRegistrationToken token{};
    // Only our origin: guide links go to the user's browser through OpenGuide.
    view_->add_NavigationStarting(
        Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>::
            make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoText uri;
                // An address that cannot be read is cancelled like a foreign one.
                if (FAILED(args->get_Uri(uri.out())) || !win::onPageOrigin(fromWide(uri.view())))
                    args->put_Cancel(TRUE);
                return S_OK;
            }).get(),
        &token);
    // This handler and the one above use no host state, so they are made without a token and keep
    // refusing even after close().
    view_->add_NewWindowRequested(
        Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2NewWindowRequestedEventArgs*>::
            make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);  // handled, and no window given: nothing opens
                return S_OK;
            }).get(),
        &token);
}

void WebView2Host::configure() {
    EventRegistrationToken token{};
    // WebResourceRequested is raised only for addresses that match a filter; the "*" covers every
    // path below the origin.
    view_->AddWebResourceRequestedFilter(toWide(win::pageAddress("*")).c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>(
            [](WebView2Host& host, ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* a) {
                // The environment is gone once dropBrowser has run, and no response can be built
                // without it.
                if (host.environment_) win::servePage(*host.options_, host.environment_.get(), a);
                return S_OK;
            })
            .get(),
        &token);
    view_->add_WebMessageReceived(
        handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>(
            [](WebView2Host& host, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* a) {
                // Calls count only from our own page.
                CoText source, text;
                // The order is deliberate: the text is read only after the sender's address proved
                // to be ours. TryGetWebMessageAsString fails for anything but a string, so a
                // posted object is ignored.
                if (SUCCEEDED(a->get_Source(source.out())) &&
                    win::onPageOrigin(fromWide(source.view())) &&
                    SUCCEEDED(a->TryGetWebMessageAsString(text.out())))
                    host.events_.message(fromWide(text.view()));
                return S_OK;
            })
            .get(),
        &token);
}

// Registered again for each new view, because the handlers go with the old one after a browser
// exit.
void WebView2Host::watch() {
    EventRegistrationToken token{};
    view_->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(
            [](WebView2Host& host, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* a) {
                return host.navigationDone(a);
            })
            .get(),
        &token);
    view_->add_ProcessFailed(
        handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                ICoreWebView2ProcessFailedEventArgs*>([](WebView2Host& host, ICoreWebView2*,
                                                         ICoreWebView2ProcessFailedEventArgs* a) {
            return host.processFailed(a);
        }).get(),
        &token);
}

HRESULT WebView2Host::navigationDone(ICoreWebView2NavigationCompletedEventArgs* args) {
    // Only the first load decides whether the window can stay; a navigation that fails later does
    // not close it.
    if (shown_) return S_OK;
    BOOL success = FALSE;
    if (SUCCEEDED(args->get_IsSuccess(&success)) && success) {
        shown_ = true;
        return S_OK;
    }
    // The runtime's own error page would be a dead end: the window closes with the reason.
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    // If the status cannot be read, the UNKNOWN set above stays and is the number shown.
    args->get_WebErrorStatus(&status);
    failed(Error(std::string("WebView2 运行时无法显示页面：页面没有打开（错误状态 ") +
                 std::to_string(static_cast<int>(status)) + "）"));
    return S_OK;
}

HRESULT WebView2Host::processFailed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
        // Only the page's process died; controller, view and handlers remain valid, so a reload is
        // enough.
        if (view_) view_->Reload();
        return S_OK;
    }
    // Other kinds, such as a GPU process exit, leave the browser running and need nothing from the
    // host.
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) return S_OK;
    // Every object of the old browser is dead: start it again once, then give up with the box.
    dropBrowser();
    if (recovered_) {
        failed(Error("WebView2 运行时的浏览器进程意外退出，页面无法继续显示。"));
        return S_OK;
    }
    // Not cleared again, so a second browser exit ends the window however long the restarted one
    // ran.
    recovered_ = true;
    // The restarted browser loads the page anew, and navigationDone must judge that load as a
    // first one.
    shown_ = false;
    // Gives the restart its own four attempts, whatever was used before.
    attempts_ = 0;
    if (auto started = createEnvironment(); !started) failed(started.error());
    return S_OK;
}

}  // namespace

// The new host is idle: prepare() and then start() bring it to life.
std::unique_ptr<PageHost> webView2Host() {
    return std::make_unique<WebView2Host>();
}

}  // namespace veltrano
