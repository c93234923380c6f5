#pragma once
// The Windows desktop shell: a Win32 window of fixed width whose client area holds a page host,
// the WebView2 control in the program and a fake in tests.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/shell.hpp"

namespace veltrano {

// What fills the window. Every call comes on the window's thread.
class PageHost {
  public:
    struct Events {
        // A message the page posted (a bound call, for the shell to parse).
        std::function<void(std::string_view)> message;
        // The host cannot go on: the shell reports `error` and closes the window.
        std::function<void(const Error& error)> failed;
    };

    virtual ~PageHost() = default;
    // Checked before the window exists, so that nothing is shown or written when the host cannot
    // run at all.
    [[nodiscard]] virtual Status prepare() { return {}; }
    // Starts loading the page into `window`; may finish later on the window's message loop.
    [[nodiscard]] virtual Status start(HWND window, const ShellOptions& options, Events events) = 0;
    virtual void resize(const RECT& client) = 0;
    // The window moved on the screen (the control places its popups from it).
    virtual void moved() {}
    virtual void focus() {}
    virtual void evaluate(const std::string& script) = 0;
    // The window is going: release the page before the window's handle dies.
    virtual void close() = 0;
};

std::unique_ptr<PageHost> webView2Host();

// Runs the window with `host` until it is closed or a quit is requested. A start error is shown
// in a message box unless the window is hidden, and returned.
[[nodiscard]] Status runWin32Shell(const ShellOptions& options, std::unique_ptr<PageHost> host);

}  // namespace veltrano
