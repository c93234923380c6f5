// Start-up: with a command, run it in the terminal and exit with its status; otherwise build the
// application object, hand it to the desktop shell, and tell by the exit status whether the shell
// ran (and, in smoke mode, whether the page started and fitted).
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/deployment.hpp"
#include "cli/command_line.hpp"
#include "platform/child.hpp"
#include "platform/console.hpp"

namespace {

// Ctrl-C or a request to end cancels the requests in flight, as closing the window does: the
// operation under way then completes or is undone, and the command reports it.
int runCommand(const std::vector<std::string>& args) {
    const veltrano::Context context;
    veltrano::onStopRequest([context] { context.cancel(); });  // before any thread starts
    auto app = veltrano::makeApp(false);
    app->attachTerminal(context);
    auto terminal = veltrano::systemTerminal();
    terminal.stopped = [context] { return context.cancelled(); };
    const int status =
        veltrano::runCommandLine(*app, args, terminal, veltrano::deployment::kVersion);
    app->shutDown();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    veltrano::useChildHost(veltrano::childHostFor(veltrano::deployment::kChildPowerShell,
                                                  veltrano::deployment::kChildLoader));
    const std::vector<std::string> args = veltrano::programArguments(argc, argv);
    if (veltrano::wantsCommandLine(args)) return runCommand(args);
    auto app = veltrano::makeApp(veltrano::smokeMode(argc, argv));
    auto ran = veltrano::runShell(veltrano::shellOptions(*app));
    app->shutDown();
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().text().c_str());
    return !ran || (app->smokeRun() && !app->ready()) ? 1 : 0;
}
