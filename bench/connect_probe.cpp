// Connects Codex N times against a gateway origin in a temporary home and prints the mean wall
// time of one connect. Built for Linux and for Windows, so the two builds can be compared on the
// same stand-in: the Windows figure under Wine shows whether a seam does work twice. With
// --fresh each connect has an application of its own, as each run of the command line does, so
// no connection of an earlier connect is reused.
// Usage: connect_probe ORIGIN [N] [--fresh]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app.hpp"
#include "base/paths.hpp"
#include "packages/embedded.hpp"
#include "support/env.hpp"
#include "support/fake_shell.hpp"
#include "support/temp_dir.hpp"
#include "support/test_app.hpp"

using namespace veltrano;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: connect_probe ORIGIN [N]\n");
        return 2;
    }
    const std::string origin = argv[1];
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    const bool fresh = argc > 3 && std::string(argv[3]) == "--fresh";
    TempDir home;
    ScopedHome user(utf8Of(home.path()));
    ScopedEnv codexHome("CODEX_HOME", utf8Of(home.path() / ".codex"));
    auto app = testApp(origin);
    FakeShell shell;
    app->attachShell(Context(), shell);
    const nlohmann::json args = nlohmann::json::array({"codex", "sk-veltrano-gpt-demo"});
    if (auto warm = app->call("Configure", args); !warm) {
        std::fprintf(stderr, "connect failed: %s\n", warm.error().text().c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        // A changed config.toml each round, so every connect plans, writes and backs up.
        writeFile(home.path() / ".codex" / "config.toml",
                  "model = \"o" + std::to_string(i) + "\"\n");
        if (fresh) {
            app = testApp(origin);
            app->attachShell(Context(), shell);
        }
        if (!app->call("Configure", args)) return 1;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("%.6f\n", spent.count() / rounds);
    (void)userEnvironment()->remove("VELTRANO_CODEX_KEY");
    return 0;
}
