#include "platform/windows/webview2/page.hpp"

#include <shlwapi.h>

namespace veltrano::win {
namespace {

// A ".localhost" name is loopback by definition: the browser never asks DNS or a proxy for it,
// and it is a secure context. Requests for it never leave the control: the filter answers them.
constexpr std::string_view kOrigin = "https://quick-connect.localhost/";

const char* mimeOf(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".ico")) return "image/x-icon";
    return "application/octet-stream";
}

// The file a request names: the path below the origin, without query or fragment.
std::string fileName(std::string_view uri) {
    uri.remove_prefix(kOrigin.size());
    return std::string(uri.substr(0, uri.find_first_of("?#")));
}

}  // namespace

std::string pageAddress(std::string_view name) {
    return std::string(kOrigin) + std::string(name);
}

bool onPageOrigin(std::string_view uri) {
    return uri.starts_with(kOrigin);
}

void servePage(const ShellOptions& options, ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    CoText uri;
    if (FAILED(args->get_Request(request.out())) || !request || FAILED(request->get_Uri(uri.out())))
        return;
    const std::string address = fromWide(uri.view());
    if (!onPageOrigin(address)) return;
    const std::string name = fileName(address);
    auto file = options.assets ? options.assets(name) : std::nullopt;
    ComPtr<IStream> body;
    if (file)
        body = ComPtr<IStream>(SHCreateMemStream(reinterpret_cast<const BYTE*>(file->data()),
                                                 static_cast<UINT>(file->size())));
    const std::wstring headers =
        toWide(std::string("Content-Type: ") + mimeOf(name) + "\r\nCache-Control: no-store");
    ComPtr<ICoreWebView2WebResourceResponse> response;
    if (SUCCEEDED(environment->CreateWebResourceResponse(body.get(), file ? 200 : 404,
                                                         file ? L"OK" : L"Not Found",
                                                         headers.c_str(), response.out())))
        args->put_Response(response.get());
}

}  // namespace veltrano::win
