// WinHTTP for the request (the system's own certificate store), the wide API for file names.
// windows.h first: the other system headers rely on it.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <winhttp.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "os.hpp"
#include "platform/windows/utf16.hpp"

namespace pictavo {
namespace {

// Sends one blocking POST through WinHTTP and gives the tool its own path, its arguments,
// environment values and binary standard input. post opens a session, a connection and a request,
// each held by a unique_ptr with this deleter, so each return closes them in reverse order,
// request first. Transport failures come back as a NetError, usually built by lastError; an HTTP
// error status is still a Reply, which the caller judges.
struct InternetDeleter {
    void operator()(void* h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

using veltrano::win::fromWide;
using veltrano::win::toWide;

// Must run straight after the failed call, before another API call replaces the thread's error
// code. A timed-out send, code 12002, gives kind timeout and the text "send failed (12002)".
NetError lastError(const char* what) {
    const DWORD code = GetLastError();
    const NetFailure kind =
        code == ERROR_WINHTTP_TIMEOUT ? NetFailure::timeout : NetFailure::network;
    return {kind, std::string(what) + " failed (" + std::to_string(code) + ")"};
}

// The body arrives in pieces: each pass asks how much is ready, reads up to that many bytes and
// appends the count really read. Zero bytes available marks the end, so an empty body gives an
// empty string.
std::expected<std::string, NetError> readBody(HINTERNET request) {
    std::string body;
    for (;;) {
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(request, &available))
            return std::unexpected(lastError("read"));
        if (available == 0) return body;
        std::vector<char> piece(available);
        DWORD got = 0;
        if (!WinHttpReadData(request, piece.data(), available, &got))
            return std::unexpected(lastError("read"));
        body.append(piece.data(), got);
    }
}

}  // namespace

std::expected<Reply, NetError> post(const std::string& url, const std::string& key,
                                    const std::string& contentType, const std::string& body,
                                    std::chrono::seconds timeout) {
    const std::wstring wurl = toWide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    wchar_t host[256] = {}, path[2048] = {};
    parts.lpszHostName = host;
    parts.dwHostNameLength = 256;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = 2048;
    if (!WinHttpCrackUrl(wurl.c_str(), 0, 0, &parts))
        return std::unexpected(NetError{NetFailure::network, "the address is not a URL"});
    Internet session(WinHttpOpen(L"veltrano-pictavo-tool", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                 WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return std::unexpected(lastError("open"));
    // run allows at most 3600 seconds, which is 3,600,000 ms and fits an int. Resolve, connect,
    // send and receive each get the whole value.
    const int ms = static_cast<int>(timeout.count() * 1000);
    WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
    Internet connection(WinHttpConnect(session.get(), host, parts.nPort, 0));
    if (!connection) return std::unexpected(lastError("connect"));
    const DWORD secure = parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    Internet request(WinHttpOpenRequest(connection.get(), L"POST", path, nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, secure));
    if (!request) return std::unexpected(lastError("request"));
    // With redirects off, a 3xx answer comes back as its own status and the bearer key is not sent
    // on to another address.
    DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &noRedirects,
                     sizeof(noRedirects));
    const std::wstring headers =
        toWide("Authorization: Bearer " + key + "\r\nContent-Type: " + contentType + "\r\n");
    if (!WinHttpSendRequest(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                            const_cast<char*>(body.data()), static_cast<DWORD>(body.size()),
                            static_cast<DWORD>(body.size()), 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr))
        return std::unexpected(lastError("send"));
    DWORD status = 0, size = sizeof(status);
    WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    auto text = readBody(request.get());
    if (!text) return std::unexpected(text.error());
    return Reply{static_cast<long>(status), std::move(*text)};
}

std::filesystem::path selfPath() {
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer);
}

// The narrow argv is ignored because the ANSI code page can lose characters. Index 0, the
// program's name, is skipped; a failed parse leaves the list null and the result empty.
std::vector<std::string> arguments(int, char**) {
    int count = 0;
    // The array is one LocalAlloc block, freed with its owner.
    const std::unique_ptr<wchar_t*, decltype(&LocalFree)> list(
        CommandLineToArgvW(GetCommandLineW(), &count), &LocalFree);
    std::vector<std::string> out;
    for (int i = 1; list && i < count; ++i) out.push_back(fromWide(list.get()[i]));
    return out;
}

std::string environmentValue(const char* name) {
    const std::wstring wname = toWide(name);
    // Without a buffer the call returns the size including the ending zero; the second call
    // returns the length without it. For "abc" n is 4 and got is 3, so the resize cuts the zero.
    const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(wname.c_str(), value.data(), n);
    value.resize(got);
    return fromWide(value);
}

// Has to run before the first read: text mode would turn CR LF into LF and stop at a Ctrl-Z byte.
void binaryStdin() {
    _setmode(_fileno(stdin), _O_BINARY);
}

}  // namespace pictavo
