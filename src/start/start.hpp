#pragma once
// The program's two ways to run, which each start-up file combines as its build needs: the window
// (the desktop shell with the page; start_window.cpp) and the command line (one command in the
// terminal; start_terminal.cpp, in the command line's library). A program links only the faces it
// has, so a window-only or a terminal-only program carries none of the other's code.
#include <string>
#include <vector>

namespace veltrano {

// Prepares what both faces share (where libraries load from, how children start); call first.
void prepareStart();

// Opens the window and returns the exit status: 0, or 1 after a shell error or a failed smoke run.
[[nodiscard]] int runWindow(int argc, char** argv);

// Runs one command (none: the help) and returns its exit status.
[[nodiscard]] int runTerminal(const std::vector<std::string>& args);

}  // namespace veltrano
