// Start-up of the desktop program with both faces: with a command, run it in the terminal;
// otherwise open the window.
#include "cli/command_line.hpp"
#include "platform/console.hpp"
#include "start/start.hpp"

int main(int argc, char** argv) {
    veltrano::prepareStart();
    const std::vector<std::string> args = veltrano::programArguments(argc, argv);
    if (veltrano::wantsCommandLine(args)) return veltrano::runTerminal(args);
    return veltrano::runWindow(argc, argv);
}
