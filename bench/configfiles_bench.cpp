// Read, change one member and save an 8 MiB JSON settings file, against a plain copy of the
// same file.
#include <filesystem>
#include <string>

#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "ratio.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace veltrano;

std::string bigSettings() {
    std::string doc = "{\"model\":\"a\"";
    for (int i = 0; doc.size() < kConfigSizeCap - 200; ++i) {
        doc += ",\"member" + std::to_string(i) +
               "\":{\"enabled\":true,\"weight\":1.25,\"tags\":[\"x\",\"y\",\"z\"],\"note\":\"n\"}";
    }
    return doc + "}";
}

TempDir& dir() {
    static TempDir d;
    return d;
}

void BM_GuardedChange(benchmark::State& state) {
    const auto target = dir() / "settings.json";
    writeFile(target, bigSettings());
    int round = 0;
    timed(state, "guarded change", [&] {
        auto read = readConfig(target);
        auto members = jsonObject(read->bytes);
        JsonMap doc = toNodes(*members);
        doc["model"] = nlohmann::json("m" + std::to_string(++round));
        Saved s = saveConfig(target, read->bytes, true, writeCompact(doc));
        std::filesystem::remove(s.backupPath);
    });
}

void BM_PlainCopy(benchmark::State& state) {
    const auto source = dir() / "source.json";
    writeFile(source, bigSettings());
    timed(state, "plain copy", [&] { writeFile(dir() / "copy.json", readFile(source)); });
}

BENCHMARK(BM_GuardedChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return runAndReport(argc, argv, "guarded change", "plain copy", 3.0);
}
