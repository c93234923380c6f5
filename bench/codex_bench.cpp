// Planning a Codex connection (config.toml edit and GPT-6.2 catalog) against parsing and
// re-writing the built-in catalog once with nlohmann-json.
#include <nlohmann/json.hpp>

#include "codex/catalog.hpp"
#include "packages/embedded.hpp"
#include "ratio.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace veltrano;

// Handed to the planner as text; nothing here writes it to disk. The top-level keys come first
// because TOML would count them into whichever table header stood above them.
const std::string kConfig = R"(model = "o3"
approval_policy = "on-request"
sandbox_mode = "workspace-write"
model_reasoning_effort = "medium"

[model_providers.azure]
name = "Azure"
base_url = "https://example.openai.azure.com/openai"
env_key = "AZURE_OPENAI_API_KEY"
query_params = { api-version = "2025-04-01-preview" }

[mcp_servers.docs]
command = "npx"
args = ["-y", "docs-mcp-server"]
env = { "API_KEY" = "x" }

[projects."/home/user/src/app"]
trust_level = "trusted"

[projects."/home/user/src/lib"]
trust_level = "trusted"

[desktop]
enabled-reasoning-efforts = ["low", "medium"]
)";

void BM_PrepareConnection(benchmark::State& state) {
    // Static because the library may call this function several times while it settles on an
    // iteration count; all calls share one directory.
    static TempDir home;
    const std::string builtin(*embeddedPackageFile("packages/official-models.json"));
    // The final true selects this thread's CPU time, so waiting is not counted.
    timed(
        state, "prepareCodexConnection",
        [&] {
            auto plan = prepareCodexConnection(home / "config.toml", home.path(), kConfig, builtin,
                                               "https://api.test/v1");
            benchmark::DoNotOptimize(plan);
        },
        true);
}

void BM_CatalogRoundTrip(benchmark::State& state) {
    const std::string builtin(*embeddedPackageFile("packages/official-models.json"));
    timed(
        state, "nlohmann parse+dump",
        [&] {
            std::string out = nlohmann::json::parse(builtin).dump();
            benchmark::DoNotOptimize(out);
        },
        true);
}

BENCHMARK(BM_PrepareConnection)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_CatalogRoundTrip)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    // Both names must match the strings given to timed, since an unknown name gets an empty total
    // and the ratio becomes 0/0. Means of 300 and 200 microseconds print 1.50x; missing the goal
    // leaves the exit code at 0.
    return runAndReport(argc, argv, "prepareCodexConnection", "nlohmann parse+dump", 2.0);
}
