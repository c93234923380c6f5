// The controller, the web view and its settings, and the page the stand-in plays in them.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "args.hpp"
#include "standin.hpp"

namespace standin {
namespace {

struct Call {
    std::string name;
    std::string args;  // a JSON array
};

// Splits each line at its first space, so the arguments may contain spaces: "FitWindow [560]"
// gives the name "FitWindow" and the arguments "[560]". A line without a space is skipped, and an
// empty variable counts as unset.
std::vector<Call> pageCalls() {
    std::string text = variable(L"VELTRANO_WEBVIEW2_CALLS");
    if (text.empty()) text = "Started []\nFitWindow [560]";
    std::istringstream lines(text);
    std::vector<Call> calls;
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        calls.push_back({line.substr(0, space), line.substr(space + 1)});
    }
    return calls;
}

// FNV-1a, for the log to name a body by.
std::string digest(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    // The bytes must be unsigned: a sign-extended byte above 127 would alter the upper bits of the
    // hash. The product wraps modulo 2^64, as the algorithm expects.
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    // Sixteen hexadecimal digits and the terminator.
    char out[17];
    std::snprintf(out, sizeof(out), "%016llx", static_cast<unsigned long long>(h));
    return out;
}

// Header lines joined by " | ".
std::string oneLine(std::string text) {
    // Keeps a response's headers within one log line: "A: 1\r\nB: 2" becomes "A: 1 | B: 2". The
    // replacement contains no line break, so the loop ends.
    for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, " | ");
    return text;
}

// Each once a process, so that the page that comes back afterwards runs to its end.
bool firstTime(bool& done) {
    // The exchange returns the old value, so the first call yields true and later ones false.
    // Callers test the scenario word first, so the flag is not used up when the word is absent.
    return !std::exchange(done, true);
}
// Kept outside View because a program that recovers may create a new view, whose members would
// start afresh and repeat the failure.
bool rendererExited = false, browserExited = false, foreignProbed = false;

class Settings final : public Object<ICoreWebView2Settings5Stub> {
  public:
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("DevTools", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
        return set("ContextMenus", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override {
        return set("ZoomControl", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override {
        return set("StatusBar", v);
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
        return set("AcceleratorKeys", v);
    }
    HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override {
        return set("PinchZoom", v);
    }

  protected:
    // The base class already answers for IUnknown and the newest settings interface. The older
    // ones can share its pointer because each version extends the one before.
    bool answers(REFIID iid) const override {
        return IsEqualIID(iid, __uuidof(ICoreWebView2Settings)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Settings2)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Settings3)) ||
               IsEqualIID(iid, __uuidof(ICoreWebView2Settings4));
    }

  private:
    // A setting is only logged, not stored, so it has no effect on how the page behaves.
    static HRESULT set(const char* name, BOOL value) {
        record(std::string("setting ") + name + " " + (value ? "on" : "off"));
        return S_OK;
    }
};

// Holds one handler per event: adding another replaces the first and releases it. Every
// registration gets the token value 1.
template <class Handler>
HRESULT keep(Ref<Handler>& slot, Handler* handler, EventRegistrationToken* token) {
    slot = Ref<Handler>::share(handler);
    if (token != nullptr) token->value = 1;
    return S_OK;
}

// Plays one page at a time. Navigate or Reload leads through load() to show(), which asks the
// program for the document and then starts call(0). Each call waits until the program answers
// through ExecuteScript; answered() then queues the next one. Steps are passed on through later(),
// and the queued jobs hold a reference to the view, so it outlives them even if the program lets
// go of it.
class View final : public Object<ICoreWebView2Stub> {
  public:
    explicit View(HWND parent) : parent_(parent), calls_(pageCalls()) {}

    // The browser process is gone: nothing of this view answers any more.
    void end() { ended_ = true; }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
        settings_->AddRef();
        *settings = settings_.get();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        // The text is stored at once, but the script counts as ready only when the job below runs.
        // A navigation started in between gets a page without the bridge.
        script_ = utf8(script);
        record("script added");
        auto handler =
            Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
        auto self = Ref<View>::share(this);
        // Normally this runs after the jobs already queued. Under "script-late" it waits 400 ms,
        // or 550 with "delayed" as well, which leaves time for a navigation to overtake it.
        later(
            [self, handler] {
                self->scriptReady_ = true;
                record("script ready");
                if (handler) handler->Invoke(S_OK, L"script-1");
            },
            scenario("script-late") ? 400 : 0);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // After end() the view refuses to navigate, reload or run scripts, so the program sees an
        // error instead of waiting for events.
        if (ended_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        address_ = uri;
        record("navigate " + utf8(uri));
        load();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Reload() override {
        if (ended_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        record("reload");
        // Shows address_ from the last Navigate again, and load() checks anew whether the script
        // is ready.
        load();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                            ICoreWebView2ExecuteScriptCompletedHandler*) override {
        if (ended_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        // The script is not run: answered() only examines its text, and the completion handler is
        // not called.
        answered(utf8(script));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE
    AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        // Filters add up over the view's life. The context is only logged; request() matches by
        // address alone.
        filters_.push_back(uri);
        record("filter " + utf8(uri) + " " + std::to_string(static_cast<int>(context)));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(navigationStarting_, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
        ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) override {
        return keep(navigationCompleted_, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(newWindow_, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
        ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override {
        return keep(resourceRequested_, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* t) override {
        return keep(messageReceived_, h, t);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* t) override {
        return keep(processFailed_, h, t);
    }

  private:
    void load();
    void show();
    Ref<Response> request(const std::wstring& uri);
    void completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status);
    void call(size_t index);
    void answered(const std::string& script);
    bool probe();
    void post(const std::wstring& source, const std::string& message);

    HWND parent_;
    std::vector<Call> calls_;
    Ref<Settings> settings_{new Settings};
    std::string script_;
    bool scriptReady_ = false;
    bool bridge_ = false;  // the script was ready when the page loaded
    bool ended_ = false;
    std::wstring address_;
    std::vector<std::wstring> filters_;
    // Zero means that no call is waiting; ids are raised before use and so start at 1.
    long long awaited_ = 0;  // the id of the call waiting for its answer
    size_t index_ = 0;       // and its place in calls_
    long long nextId_ = 0;
    Ref<ICoreWebView2NavigationStartingEventHandler> navigationStarting_;
    Ref<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted_;
    Ref<ICoreWebView2NewWindowRequestedEventHandler> newWindow_;
    Ref<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested_;
    Ref<ICoreWebView2WebMessageReceivedEventHandler> messageReceived_;
    Ref<ICoreWebView2ProcessFailedEventHandler> processFailed_;
};

void View::load() {
    // Fixed when the load begins: a script that becomes ready between here and show() does not
    // give this page a bridge.
    bridge_ = scriptReady_;
    if (!bridge_) record("navigated before the bridge script was ready");
    auto self = Ref<View>::share(this);
    // Deferred so that Navigate or Reload returns to the program before the first event of the
    // navigation arrives.
    later([self] { self->show(); });
}

// Takes a page through its stages in order: starting event, request, completed event, first call.
// Each way out before the response still reports completion, except when the view has ended.
void View::show() {
    // The view may have been closed while this job was waiting in the queue.
    if (ended_) return;
    if (navigationStarting_) {
        Ref<NavigationStartingArgs> args(new NavigationStartingArgs(address_));
        navigationStarting_->Invoke(this, args.get());
        // Invoke returns only after the handler has run, so its decision can be read here at once.
        if (args->cancelled()) {
            record("cancelled " + utf8(address_));
            return completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        }
    }
    // Static, so that only the first attempt in the process fails and a retry gets through, even
    // in a new view.
    static bool navigationFailed = false;
    if (scenario("navigation-fails") && firstTime(navigationFailed)) {
        record("navigation failed");
        return completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    }
    Ref<Response> response = request(address_);
    if (!response) {
        record("no answer for " + utf8(address_));
        return completed(false, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED);
    }
    const std::string body = response->body();
    record("served " + utf8(address_) + " " + std::to_string(response->status()) + " " +
           std::to_string(body.size()) + " " + digest(body) + " " +
           oneLine(utf8(response->headers())));
    // Reported before the first call, so the program sees the navigation finish before messages
    // arrive. With a status of 404, for example, success is false and the page makes no calls.
    completed(response->status() == 200, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
    if (response->status() != 200) return;
    if (!bridge_) return record("page without the bridge");
    nextId_ = 0;  // a new document: a new bridge
    // The script is not executed, so the bridge is recognised by this literal text; one that
    // builds the name differently would stop the page here.
    if (script_.find("window.chrome.webview.postMessage") == std::string::npos)
        return record("the bridge posts elsewhere");
    call(0);
}

// The program's answer, when one of its filters covers `uri`.
Ref<Response> View::request(const std::wstring& uri) {
    bool covered = false;
    for (const std::wstring& filter : filters_) {
        // A star counts as a wildcard only at the end. The filter "app:*" gives the head "app:"
        // and covers "app:start", while "app:start" without a star covers just that exact address.
        const bool prefix = !filter.empty() && filter.back() == L'*';
        const std::wstring head = prefix ? filter.substr(0, filter.size() - 1) : filter;
        covered = covered || (prefix ? uri.starts_with(head) : uri == head);
    }
    if (!covered || !resourceRequested_) return {};
    Ref<ResourceArgs> args(new ResourceArgs(uri));
    resourceRequested_->Invoke(this, args.get());
    // The handler must set its response before Invoke returns; one set later is not seen. Without
    // it the result is empty and the navigation fails.
    return args->response();
}

void View::completed(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (!navigationCompleted_) return;
    Ref<CompletedArgs> args(new CompletedArgs(success, status));
    navigationCompleted_->Invoke(this, args.get());
}

void View::post(const std::wstring& source, const std::string& message) {
    if (!messageReceived_) return;
    Ref<MessageArgs> args(new MessageArgs(source, wide(message)));
    messageReceived_->Invoke(this, args.get());
}

void View::call(size_t index) {
    if (ended_) return;
    // The index rises by one with each settled call, so it meets the size exactly. An empty list
    // of calls finishes at once.
    if (index == calls_.size()) {
        record("page done");
        // Posted, not sent, so the window handles the close after this job has returned and not in
        // the middle of it.
        if (scenario("close-window")) PostMessageW(parent_, WM_CLOSE, 0, 0);
        return;
    }
    const Call& c = calls_[index];
    // The quotes keep a name from matching inside a longer one. A missing name ends the page's
    // calls, since nothing queues the next.
    if (script_.find('"' + c.name + '"') == std::string::npos)
        return record("the bridge lacks " + c.name);
    index_ = index;
    // Set before posting because the handler may answer during Invoke, which brings control
    // straight into answered(); with the old value that answer would be ignored.
    awaited_ = ++nextId_;
    record("call " + std::to_string(awaited_) + " " + c.name);
    // The arguments are inserted as they stand, so they must already be valid JSON. By default the
    // second call carries id 2, the name FitWindow and the arguments [560].
    post(address_, "{\"id\":" + std::to_string(awaited_) + ",\"name\":\"" + c.name +
                       "\",\"args\":" + c.args + "}");
}

// Scripts the program runs: the bridge's answers settle a call, "id,ok,value".
void View::answered(const std::string& script) {
    static const std::string settle = "window.__veltranoSettle(";
    // Other scripts are logged, cut to 60 bytes, and do not move the page on.
    if (!script.starts_with(settle)) return record("script " + script.substr(0, 60));
    std::string answer = script.substr(settle.size());
    // Leaves just the arguments: "window.__veltranoSettle(2,true,null);" becomes "2,true,null",
    // from which atoll reads 2 and stops at the comma.
    if (answer.ends_with(");")) answer.resize(answer.size() - 2);
    record("answer " + answer);
    const long long id = std::atoll(answer.c_str());
    // An answer to another id is logged but ignored. Clearing awaited_ below makes a repeated
    // answer to the same call fall out here as well.
    if (id != awaited_) return;
    awaited_ = 0;
    // Scenarios strike only after the first call is settled. When probe() returns true the page is
    // taken as gone and no further call is queued.
    if (index_ == 0 && probe()) return;
    auto self = Ref<View>::share(this);
    // Queued so that the next call does not run inside the program's own ExecuteScript call.
    later([self, next = index_ + 1] { self->call(next); });
}

// What the scenario does to a page that is up (after its first call): false when the page goes on.
bool View::probe() {
    if (scenario("foreign-navigation") || scenario("new-window") || scenario("foreign-message")) {
        // The three words share one flag, so combined they all act on the same page and none acts
        // again later. With any of them set, the exit scenarios below are not reached.
        if (!firstTime(foreignProbed)) return false;
        if (scenario("foreign-navigation") && navigationStarting_) {
            Ref<NavigationStartingArgs> args(new NavigationStartingArgs(L"https://example.com/"));
            // Only the handler's verdict is logged; nothing is loaded even when the navigation is
            // let through.
            navigationStarting_->Invoke(this, args.get());
            record(std::string("foreign navigation ") +
                   (args->cancelled() ? "cancelled" : "let through"));
        }
        if (scenario("new-window") && newWindow_) {
            Ref<NewWindowArgs> args(new NewWindowArgs);
            newWindow_->Invoke(this, args.get());
            record(std::string("new window ") + (args->handled() ? "handled" : "not handled") +
                   (args->windowGiven() ? " with a window" : ""));
        }
        if (scenario("foreign-message")) {
            record("foreign message 9001");
            // An answer given during this call is logged but moves nothing on, since awaited_ is 0
            // at this point.
            post(L"https://example.com/", R"({"id":9001,"name":"Started","args":[]})");
        }
        return false;
    }
    Ref<ProcessFailedArgs> args;
    // Tested before the browser's exit: with both "renderer-exit" and "browser-exit" set, the
    // first page loses its renderer and the next one its browser. The view itself stays usable, so
    // a reload can bring the page back.
    if (scenario("renderer-exit") && firstTime(rendererExited)) {
        record("renderer exited");
        args = Ref<ProcessFailedArgs>(
            new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED));
    } else if (scenario("browser-exit-always") ||
               (scenario("browser-exit") && firstTime(browserExited))) {
        record("browser exited");
        // Ended before the failure is reported, so a handler that tries to navigate this view gets
        // an error and needs a new one.
        end();
        args = Ref<ProcessFailedArgs>(
            new ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED));
    }
    // Without a handler the failure goes unreported and the next call is queued; after a browser
    // exit that call stops at ended_.
    if (!args || !processFailed_) return false;
    auto handler = processFailed_;
    auto self = Ref<View>::share(this);
    // Reported from the message loop, since control is still inside the program's ExecuteScript.
    // The job holds the view, the handler and the arguments until then.
    later([self, handler, args] { handler->Invoke(self.get(), args.get()); });
    return true;
}

// Owns the view and logs what the program does with the window. Bounds, visibility and focus have
// no effect on the page.
class Controller final : public Object<ICoreWebView2ControllerStub> {
  public:
    explicit Controller(HWND parent) : view_(new View(parent)) {}

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
        // Each caller gets its own reference to the same view, which can therefore outlive the
        // controller.
        view_->AddRef();
        *view = view_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
        record("bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
               std::to_string(r.right) + " " + std::to_string(r.bottom));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
        record(std::string("visible ") + (visible ? "on" : "off"));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
        record("focus");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
        record("moved");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        record("controller closed");
        // Queued page steps find the view ended and do nothing, and later navigations are refused.
        view_->end();
        return S_OK;
    }

  private:
    Ref<View> view_;
};

}  // namespace

ICoreWebView2Controller* makeController(ICoreWebView2Environment*, HWND parent) {
    // The object's first reference goes to the caller; the environment is not used.
    return new Controller(parent);
}

}  // namespace standin
