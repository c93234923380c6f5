// veltrano-pictavo-tool: installs itself and a Codex skill, then generates and edits pictures
// through the Veltrano gateway's image API.
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>

#include "commands.hpp"
#include "os.hpp"
#include "text.hpp"

namespace pictavo {
namespace {

// Reads the command line, works out the settings and passes one command to install, generate or
// edit, whose return value becomes the process exit code. main collects the arguments and reads
// standard input only for the exact install form; run tests that form again and checks the other
// commands and their options. Environment variables can replace the Codex home and the gateway
// address.
constexpr const char* kUsageText =
    "usage: veltrano-pictavo-tool install --key-stdin\n"
    "       veltrano-pictavo-tool generate --prompt TEXT [--size WxH] [--model ID] [--out FILE]\n"
    "       veltrano-pictavo-tool edit --image FILE --prompt TEXT [--size WxH] [--model ID] "
    "[--out FILE]\n"
    "       veltrano-pictavo-tool --version\n"
    "CODEX_HOME names the Codex home folder (default: .codex in the home folder);\n"
    "VELTRANO_API_BASE replaces the gateway's address.\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "veltrano-pictavo-tool: %s\n%s", problem.c_str(), kUsageText);
    return kUsage;
}

// CODEX_HOME is used as it stands, while the other choices get .codex added. USERPROFILE goes
// before HOME, and with neither set the current folder is used.
std::filesystem::path codexHome() {
    if (auto home = environmentValue("CODEX_HOME"); !home.empty()) return pathFromUtf8(home);
    std::string user = environmentValue("USERPROFILE");
    if (user.empty()) user = environmentValue("HOME");
    return pathFromUtf8(user.empty() ? "." : user) / ".codex";
}

// Trailing slashes are dropped so that an origin ending in "host//" gives "host/v1"; the endpoints
// bring their own leading slash.
std::string apiBase() {
    std::string origin = environmentValue("VELTRANO_API_BASE");
    if (origin.empty()) origin = IMAGE_TOOL_GATEWAY;
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    return origin + "/v1";
}

}  // namespace

int run(const std::vector<std::string>& args, const std::string& keyInput) {
    if (args.empty()) return usage("no command");
    const std::string& command = args[0];
    if (command == "--version" && args.size() == 1) {
        std::printf("%s\n", toolVersion());
        return kOk;
    }
    const Settings settings{codexHome().make_preferred(), apiBase()};
    if (command == "install") {
        if (args.size() != 2 || args[1] != "--key-stdin") return usage("install takes --key-stdin");
        return install(settings, keyInput);
    }
    if (command != "generate" && command != "edit") return usage("unknown command " + command);
    std::map<std::string, std::string> options;
    // Options come as pairs of name and value. A value is taken as it is, even when it starts with
    // two hyphens, and a repeated option keeps its last value.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        const std::string& name = args[i];
        const bool known = name == "--prompt" || name == "--size" || name == "--model" ||
                           name == "--out" || name == "--timeout" ||
                           (name == "--image" && command == "edit");
        if (!known) return usage("unknown option " + name);
        if (i + 1 >= args.size()) return usage(name + " needs a value");
        options[name] = args[i + 1];
    }
    // Looking up an absent option with [] adds it as empty text, which the commands treat as not
    // given. --timeout is not looked up here, so the contains test below still tells whether the
    // user passed it.
    ImageRequest request{options["--prompt"], options["--size"], options["--model"],
                         pathFromUtf8(options["--out"]), pathFromUtf8(options["--image"])};
    if (options.contains("--timeout")) {
        const int seconds = std::atoi(options["--timeout"].c_str());
        if (seconds < 1 || seconds > 3600) return usage("--timeout takes 1 to 3600 seconds");
        request.timeout = std::chrono::seconds(seconds);
    }
    return command == "generate" ? generate(settings, request) : edit(settings, request);
}

}  // namespace pictavo

int main(int argc, char** argv) {
    const std::vector<std::string> args = pictavo::arguments(argc, argv);
    std::string input;
    if (args.size() == 2 && args[0] == "install" && args[1] == "--key-stdin") {
        pictavo::binaryStdin();
        // The key is one line; a little more is read so that a longer text shows as malformed.
        input.resize(8192);
        // A short input sets the stream's fail flag, but gcount still holds the bytes read, so the
        // resize cuts off the unused rest.
        std::cin.read(input.data(), static_cast<std::streamsize>(input.size()));
        input.resize(static_cast<std::size_t>(std::cin.gcount()));
    }
    return pictavo::run(args, input);
}
