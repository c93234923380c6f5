// Start-up: build the application object, hand it to the desktop shell, and tell by the exit
// status whether the shell ran (and, in smoke mode, whether the page started and fitted).
#include <cstdio>

#include "app/app.hpp"
#include "app/deployment.hpp"
#include "platform/child.hpp"

int main(int argc, char** argv) {
    veltrano::useChildHost(veltrano::childHostFor(veltrano::deployment::kChildPowerShell,
                                                  veltrano::deployment::kChildLoader));
    auto app = veltrano::makeApp(veltrano::smokeMode(argc, argv));
    auto ran = veltrano::runShell(veltrano::shellOptions(*app));
    app->shutDown();
    if (!ran) std::fprintf(stderr, "%s\n", ran.error().text().c_str());
    return !ran || (app->smokeRun() && !app->ready()) ? 1 : 0;
}
