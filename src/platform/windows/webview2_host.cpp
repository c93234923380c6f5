// The page in the WebView2 control: served from memory under a private origin through the web
// resource request event, never from disk; navigation kept on that origin, no new windows, no
// developer tools, context menu, zoom, status bar or browser shortcuts.
#include <shlwapi.h>

#include "platform/environment.hpp"
#include "platform/page_bridge.hpp"
#include "platform/windows/shell_win32.hpp"
#include "platform/windows/webview2_runtime.hpp"

namespace veltrano {
namespace {

using win::ComPtr;
using win::CoText;
using win::fromWide;
using win::Handler;
using win::toWide;

// A name under ".invalid" can never reach the network, whatever the filter misses.
constexpr std::string_view kOrigin = "https://quick-connect.veltrano.invalid/";

// Matches by suffix and letter case, so "APP.JS" falls through to the generic binary type. The
// text types name UTF-8 outright, which leaves the browser no encoding to guess.
const char* mimeOf(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

// kOrigin ends in a slash, so a longer host name that merely begins with ours, or the same host
// with a port, does not match.
bool onOrigin(std::string_view uri) {
    return uri.starts_with(kOrigin);
}

// The asset a request names: the path below the origin, without query or fragment.
std::string assetName(std::string_view uri) {
    // The caller must have checked onOrigin first: removing a prefix longer than the text is
    // undefined. "app.js?v=2#top" below the origin gives "app.js", and the bare origin gives an
    // empty name.
    uri.remove_prefix(kOrigin.size());
    return std::string(uri.substr(0, uri.find_first_of("?#")));
}

// The cast keeps the HRESULT's bits; a code the system has no text for is shown as an unsigned
// decimal number.
Error runtimeFailure(const char* step, HRESULT hr) {
    return Error::wrap("WebView2 运行时无法显示页面：%w",
                       win::systemError(step, static_cast<DWORD>(hr)));
}

// Startup is a chain of callbacks: start asks for the environment, environmentReady asks for the
// controller, and controllerReady takes the view, sets it up and navigates. Failures inside the
// callbacks reach the owner through events_.failed, since start has returned by then.
class WebView2Host final : public PageHost {
  public:
    // Must succeed before start, which hands runtime_ on without looking at it.
    Status prepare() override {
        auto runtime = win::findWebView2Runtime();
        if (!runtime) return fail(runtime.error());
        runtime_ = *runtime;
        return {};
    }

    // Only a pointer to `options` is kept, and serve reads it on later requests, so the caller's
    // object must outlive the page. The members are set before the environment is requested
    // because the callbacks use them.
    Status start(HWND window, const ShellOptions& options, Events events) override {
        window_ = window;
        options_ = &options;
        events_ = std::move(events);
        // `done` holds the handler's first reference and drops it on return; the runtime keeps one
        // of its own until it has called back.
        auto done = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                            ICoreWebView2Environment*>::make([this](HRESULT hr,
                                                                    ICoreWebView2Environment* e) {
            return environmentReady(hr, e);
        });
        return win::createWebView2Environment(runtime_, userDataFolder(), done.get());
    }

    // A resize before the controller exists is dropped without loss: controllerReady reads the
    // window's current size itself.
    void resize(const RECT& client) override {
        if (controller_) controller_->put_Bounds(client);
    }

    void focus() override {
        if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    // A script sent before the view exists or after close is dropped, and no handler is given for
    // its result.
    void evaluate(const std::string& script) override {
        if (view_) view_->ExecuteScript(toWide(script).c_str(), nullptr);
    }

    // closed_ is set first, so that a callback arriving during or after the teardown finds it and
    // does nothing more. The view goes before the controller it came from, and the environment
    // goes last.
    void close() override {
        closed_ = true;
        view_.reset();
        if (controller_) controller_->Close();
        controller_.reset();
        environment_.reset();
    }

  private:
    // The browser's profile lives with the user's local application data, not beside the
    // program.
    static std::wstring userDataFolder() {
        const std::string local = environmentValue("LOCALAPPDATA");
        // Without this check the path would begin with a backslash and land at the root of the
        // current drive.
        if (local.empty()) return {};
        return toWide(local) + L"\\Veltrano\\QuickConnect\\WebView2";
    }

    HRESULT environmentReady(HRESULT hr, ICoreWebView2Environment* environment);
    HRESULT controllerReady(HRESULT hr, ICoreWebView2Controller* controller);
    void configure();
    void lockDown();
    HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
    void failed(const Error& error) {
        // Once closed, the owner hears of no further failure.
        if (!closed_) events_.failed(error);
    }

    win::WebView2Runtime runtime_;
    HWND window_ = nullptr;
    const ShellOptions* options_ = nullptr;
    Events events_;
    // Nothing sets this back to false, so a closed host cannot be started again.
    bool closed_ = false;
    // Kept after startup because serve builds its responses with it.
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> view_;
};

// Returns S_OK even on failure, as the error has already gone to the owner through failed.
HRESULT WebView2Host::environmentReady(HRESULT hr, ICoreWebView2Environment* environment) {
    if (closed_) return S_OK;
    if (FAILED(hr) || environment == nullptr) {
        // A success code with a null pointer has no error of its own, so E_POINTER is reported in
        // its place.
        failed(runtimeFailure("CreateCoreWebView2Environment", FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    // The argument is only lent for the length of this call, so share adds a reference for the
    // member.
    environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
    auto done =
        Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                ICoreWebView2Controller*>::make([this](HRESULT result, ICoreWebView2Controller* c) {
            return controllerReady(result, c);
        });
    hr = environment_->CreateCoreWebView2Controller(window_, done.get());
    // This covers a request refused at once; a later failure arrives in controllerReady.
    if (FAILED(hr)) failed(runtimeFailure("CreateCoreWebView2Controller", hr));
    return S_OK;
}

HRESULT WebView2Host::controllerReady(HRESULT hr, ICoreWebView2Controller* controller) {
    if (closed_) {
        // close() ran before there was a controller to shut, so the late one has to be closed here
        // or its browser would stay behind.
        if (controller != nullptr) controller->Close();
        return S_OK;
    }
    if (FAILED(hr) || controller == nullptr) {
        failed(runtimeFailure("CreateCoreWebView2Controller", FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    hr = controller_->get_CoreWebView2(view_.out());
    if (FAILED(hr) || !view_) {
        failed(runtimeFailure("get_CoreWebView2", FAILED(hr) ? hr : E_POINTER));
        return S_OK;
    }
    // Both must come before Navigate: settings and the document script take effect with the next
    // document, and index.html itself can only be served once the request filter and handler are
    // in place.
    lockDown();
    configure();
    RECT client{};
    GetClientRect(window_, &client);
    controller_->put_Bounds(client);
    controller_->put_IsVisible(TRUE);
    hr = view_->Navigate(toWide(std::string(kOrigin) + "index.html").c_str());
    if (FAILED(hr)) failed(runtimeFailure("Navigate", hr));
    return S_OK;
}

// A setting that cannot be changed does not stop the start, and the navigation handlers below are
// added even when the settings object is not available.
void WebView2Host::lockDown() {
    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(view_->get_Settings(settings.out())) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_IsZoomControlEnabled(FALSE);
        settings->put_IsStatusBarEnabled(FALSE);
        ComPtr<ICoreWebView2Settings3> keys;
        // The shortcut switch belongs to a later settings interface; a runtime that lacks it keeps
        // its default.
        if (SUCCEEDED(settings->QueryInterface(IID_PPV_ARGS(keys.out()))) && keys)
            keys->put_AreBrowserAcceleratorKeysEnabled(FALSE);
    }
    // The interface demands a token for removing a handler. None is removed here, so one variable
    // serves for both calls.
    EventRegistrationToken token{};
    // Only our origin: guide links go to the user's browser through OpenGuide.
    view_->add_NavigationStarting(
        Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>::
            make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                CoText uri;
                // An address that cannot be read is cancelled just like a foreign one.
                if (FAILED(args->get_Uri(uri.out())) || !onOrigin(fromWide(uri.view())))
                    args->put_Cancel(TRUE);
                return S_OK;
            }).get(),
        &token);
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
    // The second argument is the script expression that sends a message to the host. Added as a
    // document script, the bridge exists before the page's own scripts run.
    const std::string bridge =
        bridgeScript(options_->operations, "(m) => window.chrome.webview.postMessage(m)");
    view_->AddScriptToExecuteOnDocumentCreated(toWide(bridge).c_str(), nullptr);
    // The request event is raised only for addresses that match a filter. The trailing star covers
    // everything below the origin, and the context takes in every kind of resource, not just
    // documents.
    view_->AddWebResourceRequestedFilter(toWide(std::string(kOrigin) + "*").c_str(),
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>::
            make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return serve(args);
            }).get(),
        &token);
    view_->add_WebMessageReceived(
        Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                ICoreWebView2WebMessageReceivedEventArgs*>::
            make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                // Calls count only from our own page.
                CoText source, text;
                // The sender is checked before the text is read. A message that is not a string
                // makes TryGetWebMessageAsString fail and is ignored.
                if (SUCCEEDED(args->get_Source(source.out())) &&
                    onOrigin(fromWide(source.view())) &&
                    SUCCEEDED(args->TryGetWebMessageAsString(text.out())) && !closed_)
                    events_.message(fromWide(text.view()));
                return S_OK;
            }).get(),
        &token);
}

// Answers one request from the program's assets. Returning without put_Response leaves the request
// to the browser's normal handling.
HRESULT WebView2Host::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
    if (closed_ || !environment_) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoText uri;
    if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(uri.out())))
        return S_OK;
    const std::string address = fromWide(uri.view());
    if (!onOrigin(address)) return S_OK;
    const std::string name = assetName(address);
    // Without an assets function every name counts as missing and gets a 404.
    auto file = options_->assets ? options_->assets(name) : std::nullopt;
    // Stays null for a 404, which then has no body. SHCreateMemStream copies the bytes, so `file`
    // may go away when this returns.
    ComPtr<IStream> body;
    if (file)
        body = ComPtr<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(file->data()),
                                                 static_cast<UINT>(file->size())));
    // The browser's profile outlasts a run of the program, so without no-store an older cached
    // file could appear in place of the current asset.
    const std::wstring headers =
        toWide(std::string("Content-Type: ") + mimeOf(name) + "\r\nCache-Control: no-store");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment_->CreateWebResourceResponse(body.get(), file ? 200 : 404,
                                                          file ? L"OK" : L"Not Found",
                                                          headers.c_str(), response.out())))
        args->put_Response(response.get());
    return S_OK;
}

}  // namespace

std::unique_ptr<PageHost> webView2Host() {
    return std::make_unique<WebView2Host>();
}

}  // namespace veltrano
