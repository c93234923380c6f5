#pragma once
// Where the page lives inside the WebView2 control, and how its files are served from memory.
#include <string>
#include <string_view>

#include "platform/shell.hpp"
#include "platform/windows/webview2/sdk.hpp"

namespace veltrano::win {

// The address of `name` (a file of the page, or "*" for all of them) under the page's origin.
std::string pageAddress(std::string_view name);

// Whether `uri` is on the page's origin; everything else is foreign.
bool onPageOrigin(std::string_view uri);

// Answers a request on the page's origin with the file from `options.assets`, or 404.
void servePage(const ShellOptions& options, ICoreWebView2Environment* environment,
               ICoreWebView2WebResourceRequestedEventArgs* args);

}  // namespace veltrano::win
