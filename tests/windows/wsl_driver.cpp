// The command line of the Windows program on an application pointed at the stand-in gateway, with
// WSL reached through the stand-in wsl.exe and the Linux program the test hands in (the plain
// tree's, built for the same stand-in). tests/windows/wsl_test.sh runs it under Wine.
//   VELTRANO_TEST_GATEWAY  the gateway's origin
//   VELTRANO_TEST_WSL      the stand-in wsl.exe
//   VELTRANO_TEST_LINUX    the Linux program, gzip-packed; VELTRANO_TEST_LINUX_DIGEST its digest
//   VELTRANO_TEST_WSL_LIMIT  seconds a distribution may take to answer
//   VELTRANO_TEST_PROFILE  the Windows user's profile folder for this run
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "cli/command_line.hpp"
#include "platform/console.hpp"
#include "platform/windows/wide.hpp"
#include "start/start.hpp"
#include "support/test_app.hpp"

namespace {

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v == nullptr ? "" : v;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace veltrano;
    prepareStart();
    const std::wstring profile = win::toWide(variable("VELTRANO_TEST_PROFILE"));
    SetEnvironmentVariableW(L"USERPROFILE", profile.c_str());
    SetEnvironmentVariableW(L"LOCALAPPDATA", (profile + L"\\AppData\\Local").c_str());
    SetEnvironmentVariableW(L"APPDATA", (profile + L"\\AppData\\Roaming").c_str());
    SetEnvironmentVariableW(L"CODEX_HOME", nullptr);
    SetEnvironmentVariableW(L"CLAUDE_CONFIG_DIR", nullptr);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(win::fromWide(argv[i]));
    static std::string packed;
    std::ifstream in(variable("VELTRANO_TEST_LINUX"), std::ios::binary);
    packed.assign(std::istreambuf_iterator<char>(in), {});
    TestAppOptions o;
    o.adjust = [](AppServices& s) {
        s.wsl.program = variable("VELTRANO_TEST_WSL");
        s.wsl.linuxProgram = [] {
            return std::optional<LinuxProgram>(
                LinuxProgram{packed, variable("VELTRANO_TEST_LINUX_DIGEST")});
        };
        const auto limit =
            std::chrono::seconds(std::atoi(variable("VELTRANO_TEST_WSL_LIMIT").c_str()));
        if (limit.count() > 0) s.wsl.startLimit = s.wsl.runLimit = limit;
    };
    auto app = testApp(variable("VELTRANO_TEST_GATEWAY"), o);
    const Context context;
    app->attachTerminal(context);
    auto terminal = systemTerminal();
    const int status = runCommandLine(*app, args, terminal, "test");
    app->shutDown();
    return status;
}
