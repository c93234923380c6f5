#include <cstdio>

#include "app/app.hpp"
#include "start/start.hpp"

namespace veltrano {

int runWindow(int argc, char** argv) {
    auto app = makeApp(smokeMode(argc, argv));
    auto ran = runShell(shellOptions(*app));
    app->shutDown();
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().text().c_str());
    return !ran || (app->smokeRun() && !app->ready()) ? 1 : 0;
}

}  // namespace veltrano
