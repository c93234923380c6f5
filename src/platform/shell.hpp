#pragma once
// What the program needs of the desktop shell that hosts the page. One implementation per OS; tests
// use a fake.
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/context.hpp"

namespace veltrano {

// Window rectangles in device pixels: left, top, right, bottom.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

struct WindowGeometry {
    Rect work;    // the work area of the window's monitor
    Rect outer;   // the window with its frame
    Rect client;  // the page's area
};

class Shell {
  public:
    virtual ~Shell() = default;
    [[nodiscard]] virtual Result<std::string> readClipboard() = 0;
    [[nodiscard]] virtual Status writeClipboard(const std::string& text) = 0;
    // Hands the address to the user's default browser; the outcome is not reported.
    virtual void openInBrowser(const std::string& address) = 0;
    // The chosen path, or empty when the user cancels. Filters are (display name, pattern).
    [[nodiscard]] virtual Result<std::string> saveFileDialog(
        const std::string& title, const std::string& defaultName,
        const std::vector<std::pair<std::string, std::string>>& filters) = 0;
    // Ends the window so that the shell's run returns; callable from any thread, and nothing once
    // the window has gone. Answers still on their way to the page are dropped.
    virtual void quit() = 0;

    // The assistant's own window; empty when it cannot be measured.
    virtual std::optional<WindowGeometry> windowGeometry() = 0;
    // Moves and sizes the outer window, then reads it back once the window system has applied it
    // (or a short wait has passed); empty when it cannot be read.
    virtual std::optional<Rect> placeWindow(int x, int y, int width, int height) = 0;
};

struct ShellOptions {
    std::string title;
    int width = 720;
    int height = 720;
    bool resizable = false;
    bool hidden = false;
    std::string windowClass;
    // The page's files by name ("index.html").
    std::function<std::optional<std::string_view>(std::string_view)> assets;
    // Called once with the shell's context, before the page can call anything.
    std::function<void(const Context&, Shell&)> onStart;
    // Called once on the window's thread as the window goes: from then on nothing may call the
    // shell, and answers still on their way to the page are dropped.
    std::function<void()> onEnd;
    std::vector<std::string> operations;
    // Runs one bound operation off the UI thread: the value, or the error text for the page.
    std::function<Result<nlohmann::json>(const std::string& name, const nlohmann::json& args)> call;
};

// Opens the window and blocks until it is closed or a quit is requested. The context handed to
// onStart is cancelled when the window goes.
[[nodiscard]] Status runShell(const ShellOptions& options);

}  // namespace veltrano
