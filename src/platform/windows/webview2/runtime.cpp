#include "platform/windows/webview2/runtime.hpp"

#include <shlobj.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "platform/environment.hpp"

namespace veltrano::win {

const Error& errNoWebView2Runtime() {
    static const Error error(
        "此电脑没有安装 Microsoft Edge WebView2 运行时，Veltrano 接入助手无法打开窗口。"
        "请从 https://developer.microsoft.com/microsoft-edge/webview2/ 下载并安装“常青版”"
        "WebView2 运行时，然后重新打开本程序。");
    return error;
}

namespace {

// The Evergreen (stable) channel as its updater records it: "EBWebView" under ClientState names
// the folder of the installed version. "pv" under Clients is not read: uninstalls leave it behind,
// it reads 0.0.0.0 in one hive beside a working install in the other, and it may sit in another
// hive than the folder it describes.
constexpr const wchar_t* kClientState =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
// The runtime build that first offers every interface we call (the third group of its version).
constexpr unsigned kMinimumBuild = 1150;

std::wstring readText(HKEY root, const wchar_t* path, const wchar_t* name) {
    RegistryKey key;
    if (RegOpenKeyExW(root, path, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.out()) != ERROR_SUCCESS)
        return {};
    std::array<wchar_t, 1024> buffer{};
    DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
    if (RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                         &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::wstring(buffer.data());
}

unsigned buildOf(std::wstring_view version) {
    // a.b.BUILD.d
    int group = 0;
    std::string digits;
    for (wchar_t c : version) {
        if (c == L'.') {
            if (++group > 2) break;
            continue;
        }
        if (group == 2) {
            if (c < L'0' || c > L'9') return 0;
            digits += static_cast<char>(c);
        }
    }
    unsigned build = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), build);
    return build;
}

bool isFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::optional<WebView2Runtime> runtimeIn(HKEY root) {
    std::wstring folder = readText(root, kClientState, L"EBWebView");
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    if (folder.empty()) return std::nullopt;
    const std::wstring version = folder.substr(folder.find_last_of(L"\\/") + 1);
    const std::wstring library = folder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
    if (buildOf(version) < kMinimumBuild || !isFile(library)) return std::nullopt;
    return WebView2Runtime{library, version};
}

}  // namespace

Result<WebView2Runtime> findWebView2Runtime() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        if (auto runtime = runtimeIn(root)) return *runtime;
    return fail(errNoWebView2Runtime());
}

bool worthRetrying(HRESULT hr) {
    // What the runtime's documentation calls final: options that conflict with a running
    // instance, a folder that cannot be made, a window already gone, COM set up wrongly.
    const HRESULT settled[] = {HRESULT_FROM_WIN32(ERROR_INVALID_STATE),
                               HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED),
                               HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
                               E_ACCESSDENIED,
                               E_ABORT,
                               CO_E_NOTINITIALIZED,
                               RPC_E_CHANGED_MODE};
    return FAILED(hr) && std::find(std::begin(settled), std::end(settled), hr) == std::end(settled);
}

std::wstring webView2UserDataFolder() {
    std::wstring local = toWide(environmentValue("LOCALAPPDATA"));
    if (local.empty()) {
        wchar_t* known = nullptr;
        if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known)) &&
            known != nullptr)
            local = known;
        CoTaskMemFree(known);
    }
    if (local.empty()) return {};
    return local + L"\\Veltrano\\QuickConnect\\WebView2";
}

Status createWebView2Environment(const WebView2Runtime& runtime, const std::wstring& userDataFolder,
                                 ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
    // The entry point that Microsoft's loader itself calls: check for a running instance, the
    // installed (not a fixed-version) runtime, the user data folder, no options.
    using Create = HRESULT(STDMETHODCALLTYPE*)(
        bool, int, PCWSTR, IUnknown*, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
    Module client(
        LoadLibraryExW(runtime.clientLibrary.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (client.get() == nullptr) return fail(errNoWebView2Runtime());
    auto create =
        exportedFunction<Create>(client.get(), "CreateWebViewEnvironmentWithOptionsInternal");
    if (create == nullptr) return fail(errNoWebView2Runtime());
    const HRESULT hr =
        create(true, 0, userDataFolder.empty() ? nullptr : userDataFolder.c_str(), nullptr, done);
    if (FAILED(hr))
        return std::unexpected(
            Error::wrap("无法启动 WebView2 运行时：%w",
                        systemError("CreateWebViewEnvironment", static_cast<DWORD>(hr))));
    // The environment and every web view live in this library until the process ends.
    client.keep();
    return {};
}

}  // namespace veltrano::win
