// Runs the stand-in gateway and documentation site until interrupted.
// Usage: veltrano-standin [--port N] [--update SCENARIO] [--update-build FILE]
//                         [--tools BUILD_DIR] [--tool-scenario SCENARIO]
//                         [--sign-key PEM_FILE] [--signing MODE]
// Prints "listening on http://127.0.0.1:PORT" once it accepts requests.
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "gateway.hpp"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    standin::UpdateSite updates;
    standin::ToolSite tools;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i], value = argv[i + 1];
        if (option == "--port") {
            port = std::atoi(value.c_str());
        } else if (option == "--update") {
            const auto& known = standin::updateScenarios();
            if (std::find(known.begin(), known.end(), value) == known.end()) {
                std::fprintf(stderr, "veltrano-standin: unknown update scenario %s\n",
                             value.c_str());
                return 2;
            }
            updates.scenario = value;
        } else if (option == "--tools") {
            tools.buildDir = value;
        } else if (option == "--tool-scenario") {
            const auto& known = standin::toolScenarios();
            if (std::find(known.begin(), known.end(), value) == known.end()) {
                std::fprintf(stderr, "veltrano-standin: unknown tool scenario %s\n", value.c_str());
                return 2;
            }
            tools.scenario = value;
        } else if (option == "--sign-key") {
            std::ifstream in(value, std::ios::binary);
            updates.signing.keyPem.assign(std::istreambuf_iterator<char>(in), {});
            tools.signing.keyPem = updates.signing.keyPem;
            if (updates.signing.keyPem.empty()) {
                std::fprintf(stderr, "veltrano-standin: cannot read %s\n", value.c_str());
                return 2;
            }
        } else if (option == "--signing") {
            const auto& known = standin::signingModes();
            if (std::find(known.begin(), known.end(), value) == known.end()) {
                std::fprintf(stderr, "veltrano-standin: unknown signing mode %s\n", value.c_str());
                return 2;
            }
            updates.signing.mode = tools.signing.mode = value;
        } else if (option == "--update-build") {
            std::ifstream in(value, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "veltrano-standin: cannot read %s\n", value.c_str());
                return 2;
            }
            updates.build.assign(std::istreambuf_iterator<char>(in), {});
        }
    }
    standin::Server server(port, updates, tools);
    if (!server.ok()) {
        std::fprintf(stderr, "veltrano-standin: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("listening on %s\n", server.origin().c_str());
    std::fflush(stdout);
    while (stopRequested == 0) pause();
    return 0;
}
