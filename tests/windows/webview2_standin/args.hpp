/*
 * These objects carry an event's facts from the played page to the program's handlers and carry
 * the handlers' decisions back. The view creates one, passes it to a handler's Invoke and then
 * reads the outcome through plain accessors such as cancelled() or response(). Each object starts
 * with one reference, so a new one goes into Ref's constructor, which takes that reference over,
 * and not into Ref::share, which would add a second. Texts leave through give() as separate copies
 * that the receiver must free, and out pointers must not be null.
 */
#pragma once
// The event arguments, request and response the stand-in hands to the program.
#include <string>

#include "standin.hpp"

namespace standin {

// Serves both the page's own navigation and the foreign one that the view's probe makes up.
// Cancellation starts as FALSE, so a handler that does nothing lets the navigation through.
class NavigationStartingArgs final : public Object<ICoreWebView2NavigationStartingEventArgsStub> {
  public:
    explicit NavigationStartingArgs(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return give(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
        *cancel = cancel_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancel_ = cancel;
        return S_OK;
    }
    // BOOL is an integer, so a nonzero value other than TRUE counts as cancelled too.
    bool cancelled() const { return cancel_ != FALSE; }

    // Static and public because the other argument classes use it for their own texts. The copy
    // comes from CoTaskMemAlloc, so the receiver releases it with CoTaskMemFree.
    static HRESULT give(const std::wstring& text, LPWSTR* out) {
        *out = coText(text);
        return S_OK;
    }

  private:
    std::wstring uri_;
    BOOL cancel_ = FALSE;
};

class NewWindowArgs final : public Object<ICoreWebView2NewWindowRequestedEventArgsStub> {
  public:
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return NavigationStartingArgs::give(L"https://example.com/", uri);
    }
    // Only the fact of the call is kept: the pointer is neither stored nor referenced, and even a
    // null one sets the flag.
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override {
        window_ = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
        handled_ = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
        *handled = handled_;
        return S_OK;
    }
    bool handled() const { return handled_ != FALSE; }
    bool windowGiven() const { return window_; }

  private:
    BOOL handled_ = FALSE;
    bool window_ = false;
};

class MessageArgs final : public Object<ICoreWebView2WebMessageReceivedEventArgsStub> {
  public:
    // The source is chosen by the caller, so the view can send a message that seems to come from
    // another site.
    MessageArgs(std::wstring source, std::wstring text)
        : source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        return NavigationStartingArgs::give(source_, source);
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        return NavigationStartingArgs::give(text_, text);
    }

  private:
    std::wstring source_, text_;
};

class Request final : public Object<ICoreWebView2WebResourceRequestStub> {
  public:
    explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        return NavigationStartingArgs::give(uri_, uri);
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        return NavigationStartingArgs::give(L"GET", method);
    }

  private:
    std::wstring uri_;
};

class Response final : public Object<ICoreWebView2WebResourceResponseStub> {
  public:
    // Adds a reference of its own to the stream, so the program can release its pointer once the
    // response is made. A null stream is allowed and gives an empty body.
    Response(IStream* content, int status, std::wstring headers)
        : content_(Ref<IStream>::share(content)), status_(status), headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override {
        *status = status_;
        return S_OK;
    }
    int status() const { return status_; }
    const std::wstring& headers() const { return headers_; }
    // The whole body, read from the program's stream.
    std::string body() const {
        std::string bytes;
        if (!content_) return bytes;
        // The stream's position may be anywhere, so rewind first; this also lets body() be called
        // again with the same result.
        LARGE_INTEGER start{};
        content_->Seek(start, STREAM_SEEK_SET, nullptr);
        char chunk[4096];
        ULONG got = 0;
        // A read at the end may still succeed, so the byte count ends the loop. A body of 10000
        // bytes arrives as 4096, 4096 and 1808, and then a read of 0 stops it.
        while (SUCCEEDED(content_->Read(chunk, sizeof(chunk), &got)) && got > 0)
            bytes.append(chunk, got);
        return bytes;
    }

  private:
    Ref<IStream> content_;
    int status_;
    std::wstring headers_;
};

class ResourceArgs final : public Object<ICoreWebView2WebResourceRequestedEventArgsStub> {
  public:
    explicit ResourceArgs(std::wstring uri) : request_(new Request(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
        // The caller receives a reference it must release, while request_ keeps its own.
        request_->AddRef();
        *request = request_.get();
        return S_OK;
    }
    // A second call replaces the first response and drops its reference. A null response leaves
    // response_ empty, which the view treats as no answer.
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // Only our environment makes responses.
        response_ = Ref<Response>::share(static_cast<Response*>(response));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
        return S_OK;
    }
    const Ref<Response>& response() const { return response_; }

  private:
    Ref<Request> request_;
    Ref<Response> response_;
};

class CompletedArgs final : public Object<ICoreWebView2NavigationCompletedEventArgsStub> {
  public:
    CompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = success_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = status_;
        return S_OK;
    }
    // Every navigation reports the same id, so a handler cannot tell two of them apart by it.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = 1;
        return S_OK;
    }

  private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

class ProcessFailedArgs final : public Object<ICoreWebView2ProcessFailedEventArgsStub> {
  public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
    HRESULT STDMETHODCALLTYPE
    get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

}  // namespace standin
