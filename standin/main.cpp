// Runs the stand-in gateway and documentation site until interrupted.
// Usage: veltrano-standin [--port N] [--update SCENARIO] [--update-build FILE]
//                         [--tools BUILD_DIR] [--tool-scenario SCENARIO]
//                         [--sign-key PEM_FILE] [--signing MODE]
//                         [--tls-cert PEM_FILE --tls-key PEM_FILE] [--calls FILE]
// Prints "listening on http://127.0.0.1:PORT" (https with a certificate) once it accepts requests.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "gateway.hpp"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void onSignal(int) {
    stopRequested = 1;
}
}  // namespace

namespace {

// A value that must be one of `known`; false (after saying so) when it is not.
bool oneOf(const std::vector<std::string>& known, const std::string& value, const char* what) {
    if (std::find(known.begin(), known.end(), value) != known.end()) return true;
    std::fprintf(stderr, "veltrano-standin: unknown %s %s\n", what, value.c_str());
    return false;
}

// A file's whole content; false (after saying so) when it cannot be opened, or is empty where
// something must be there.
bool readWhole(const std::string& path, std::string& out, bool mayBeEmpty) {
    std::ifstream in(path, std::ios::binary);
    if (in) out.assign(std::istreambuf_iterator<char>(in), {});
    if (in && (mayBeEmpty || !out.empty())) return true;
    std::fprintf(stderr, "veltrano-standin: cannot read %s\n", path.c_str());
    return false;
}

struct Options {
    int port = 0;
    standin::UpdateSite updates;
    standin::ToolSite tools;
    standin::Tls tls;
    std::string calls;  // where each model call is appended: "path authorization x-api-key"
};

// Takes one option and its value; false for a value that cannot be used.
bool take(Options& o, const std::string& option, const std::string& value) {
    if (option == "--calls") {
        o.calls = value;
    } else if (option == "--port") {
        o.port = std::atoi(value.c_str());
    } else if (option == "--update") {
        if (!oneOf(standin::updateScenarios(), value, "update scenario")) return false;
        o.updates.scenario = value;
    } else if (option == "--tools") {
        o.tools.buildDir = value;
    } else if (option == "--tool-scenario") {
        if (!oneOf(standin::toolScenarios(), value, "tool scenario")) return false;
        o.tools.scenario = value;
    } else if (option == "--sign-key") {
        if (!readWhole(value, o.updates.signing.keyPem, false)) return false;
        o.tools.signing.keyPem = o.updates.signing.keyPem;
    } else if (option == "--signing") {
        if (!oneOf(standin::signingModes(), value, "signing mode")) return false;
        o.updates.signing.mode = o.tools.signing.mode = value;
    } else if (option == "--tls-cert") {
        o.tls.certFile = value;
    } else if (option == "--tls-key") {
        o.tls.keyFile = value;
    } else if (option == "--update-build") {
        if (!readWhole(value, o.updates.build, true)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!take(o, argv[i], argv[i + 1])) return 2;
    standin::Server server(o.port, o.updates, o.tools, o.tls);
    if (!server.ok()) {
        std::fprintf(stderr, "veltrano-standin: cannot listen on 127.0.0.1:%d\n", o.port);
        return 1;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("listening on %s\n", server.origin().c_str());
    std::fflush(stdout);
    std::size_t noted = 0;
    while (stopRequested == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (o.calls.empty()) continue;
        const auto seen = server.callsSeen();
        std::ofstream out(o.calls, std::ios::app);
        for (; noted < seen.size(); ++noted)
            out << seen[noted].path << ' ' << seen[noted].authorization << ' ' << seen[noted].apiKey
                << '\n';
    }
    return 0;
}
