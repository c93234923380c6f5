#pragma once
// The installed WebView2 runtime, found and loaded without Microsoft's loader DLL: the program is
// one file, and self-update saves only that file.
#include <string>

#include "base/error.hpp"
#include "platform/windows/webview2/sdk.hpp"

namespace veltrano::win {

// What the user reads when no usable runtime is installed.
const Error& errNoWebView2Runtime();

struct WebView2Runtime {
    std::wstring clientLibrary;  // ...\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::wstring version;
};

// The Evergreen runtime as it registers itself, per machine first, then per user; a runtime too
// old for the interfaces we use, or whose client library is gone, counts as missing.
[[nodiscard]] Result<WebView2Runtime> findWebView2Runtime();

// Whether creating the environment or the controller may succeed when tried again (a runtime
// update racing the start, the last instance's browser still exiting).
bool worthRetrying(HRESULT hr);

// Where the browser's profile lives: with the user's local application data (the known folder
// when LOCALAPPDATA is empty), never beside the program; empty when neither is known.
std::wstring webView2UserDataFolder();

// Loads the runtime's client library (kept for the process's life) and starts creating an
// environment with its user data in `userDataFolder`; `done` is called on this thread's message
// loop.
[[nodiscard]] Status createWebView2Environment(
    const WebView2Runtime& runtime, const std::wstring& userDataFolder,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

}  // namespace veltrano::win
