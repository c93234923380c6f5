#include "app/app.hpp"
#include "app/deployment.hpp"
#include "cli/command_line.hpp"
#include "platform/console.hpp"
#include "start/start.hpp"

namespace veltrano {

// Ctrl-C or a request to end cancels the requests in flight, as closing the window does: the
// operation under way then completes or is undone, and the command reports it.
int runTerminal(const std::vector<std::string>& args) {
    const Context context;
    onStopRequest([context] { context.cancel(); });  // before any thread starts
    auto app = makeApp(false);
    app->attachTerminal(context);
    auto terminal = systemTerminal();
    terminal.stopped = [context] { return context.cancelled(); };
    const int status = runCommandLine(*app, args, terminal, deployment::kVersion);
    app->shutDown();
    return status;
}

}  // namespace veltrano
