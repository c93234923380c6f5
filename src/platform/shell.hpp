#pragma once
// What the program needs of the desktop shell that hosts the page. One implementation per OS; tests
// use a fake.
#include <string>
#include <utility>
#include <vector>

#include "app/error.hpp"

namespace veltrano {

class Shell {
  public:
    virtual ~Shell() = default;
    virtual Result<std::string> readClipboard() = 0;
    virtual Status writeClipboard(const std::string& text) = 0;
    // Hands the address to the user's default browser; the outcome is not reported.
    virtual void openInBrowser(const std::string& address) = 0;
    // The chosen path, or empty when the user cancels. Filters are (display name, pattern).
    virtual Result<std::string> saveFileDialog(
        const std::string& title, const std::string& defaultName,
        const std::vector<std::pair<std::string, std::string>>& filters) = 0;
    // Ends the window so that the shell's run returns; callable from any thread.
    virtual void quit() = 0;
};

}  // namespace veltrano
