// Read, change one member and save an 8 MiB JSON settings file, against a durable copy of the
// same file (write, fsync, rename, fsync of the folder: the least a save that survives a power
// cut costs, so that the ratio does not follow the disk's flush time) with the file in this
// program's own layout and in another's; and reading and validating a 64 MiB file like a heavy
// user's .claude.json, against only reading it.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "configfiles/guarded.hpp"
#include "configfiles/json.hpp"
#include "platform/files.hpp"
#include "ratio.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace veltrano;

std::string bigSettings(std::size_t size = kConfigSizeCap - 200) {
    std::string doc = "{\"model\":\"a\"";
    for (int i = 0; doc.size() < size; ++i) {
        doc += ",\"member" + std::to_string(i) +
               "\":{\"enabled\":true,\"weight\":1.25,\"tags\":[\"x\",\"y\",\"z\"],\"note\":\"n\"}";
    }
    return doc + "}";
}

// The same settings in this program's indented form, as large as the size cap lets it be.
const std::string& ownSettings() {
    static const std::string own = [] {
        const auto indented = [](std::size_t size) {
            return writeIndented(toNodes(*jsonObject(bigSettings(size))));
        };
        const std::size_t sample = indented(1 << 20).size();
        std::size_t size = (kConfigSizeCap - 4096) * (1 << 20) / sample;
        std::string doc = indented(size);
        while (doc.size() > kConfigSizeCap - 200) doc = indented(size -= 4096);
        return doc;
    }();
    return own;
}

TempDir& dir() {
    static TempDir d;
    return d;
}

// One change as the program makes it: read, set "model" to a new value, save.
void changeModel(const std::filesystem::path& target, int round) {
    auto read = readConfig(target);
    auto next =
        withMembers(read->bytes, JsonMap{{"model", nlohmann::json("m" + std::to_string(round))}},
                    JsonLayout::indented);
    Saved s = saveConfig(target, read->bytes, true, *next);
    std::filesystem::remove(s.backupPath);
}

// A settings file this program already wrote (its own indented form, as for Claude Code's
// settings), as every change after the first finds it.
void BM_GuardedChange(benchmark::State& state) {
    const auto target = dir() / "settings.json";
    writeFile(target, ownSettings());
    int round = 0;
    timed(state, "guarded change", [&] { changeModel(target, ++round); });
}

// The first change of a file another program laid out: read into members and written whole.
void BM_GuardedRewrite(benchmark::State& state) {
    const auto target = dir() / "foreign.json";
    const std::string foreign = bigSettings();
    int round = 0;
    for (auto _ : state) {
        writeFile(target, foreign);
        const double start = wallSeconds();
        changeModel(target, ++round);
        totals().add("guarded change, foreign layout", wallSeconds() - start);
    }
}

// Where the time of a change goes, in memory: the validator's pass, the layout check with it, and
// the whole splice.
void BM_ChangeSteps(benchmark::State& state) {
    const std::string& own = ownSettings();
    int round = 0;
    timed(state, "step: validate", [&] { benchmark::DoNotOptimize(validJson(own)); });
    for (int i = 0; i < 20; ++i) {
        const double start = wallSeconds();
        benchmark::DoNotOptimize(writtenAsIs(own, JsonLayout::indented));
        totals().add("step: validate+layout", wallSeconds() - start);
        const double spliceStart = wallSeconds();
        benchmark::DoNotOptimize(
            withMembers(own, JsonMap{{"model", nlohmann::json("m" + std::to_string(++round))}},
                        JsonLayout::indented));
        totals().add("step: whole splice", wallSeconds() - spliceStart);
    }
}

// The guarded save alone, the change already made: what the writer's checks, backup and two syncs
// cost whatever the JSON work.
void BM_GuardedSaveAlone(benchmark::State& state) {
    const auto target = dir() / "saved.json";
    const std::string one = bigSettings(), two = "{\"model\":\"b\"" + one.substr(12);
    writeFile(target, one);
    bool first = true;
    timed(state, "guarded save alone", [&] {
        Saved s = first ? saveConfig(target, one, true, two) : saveConfig(target, two, true, one);
        first = !first;
        std::filesystem::remove(s.backupPath);
    });
}

void BM_PlainCopy(benchmark::State& state) {
    const auto source = dir() / "source.json";
    writeFile(source, ownSettings());
    timed(state, "plain copy", [&] { writeFile(dir() / "copy.json", readFile(source)); });
}

// What a durable replacement of the file costs at the least, with the platform's own calls.
void BM_DurableCopy(benchmark::State& state) {
    const auto source = dir() / "source.json";
    writeFile(source, ownSettings());
    const auto target = dir() / "durable.json";
    timed(state, "durable copy", [&] {
        auto file = NewFile::create(dir().path(), ".durable-", "");
        if (!file || !file->write(readFile(source)) || !file->flush() || !file->close() ||
            !replaceFile(file->path(), target))
            state.SkipWithError("the durable copy failed");
        const int folder = ::open(dir().path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0 || ::fsync(folder) != 0) state.SkipWithError("the folder's fsync failed");
        if (folder >= 0) ::close(folder);
    });
}

void BM_ReadAndValidateLarge(benchmark::State& state) {
    const auto source = dir() / "claude.json";
    if (!std::filesystem::exists(source)) writeFile(source, bigSettings(64 << 20));
    timed(state, "read+validate 64 MiB", [&] {
        auto bytes = readRegularFile(source, std::uint64_t{1} << 30);
        benchmark::DoNotOptimize(validJson(*bytes));
    });
}

void BM_ReadLarge(benchmark::State& state) {
    const auto source = dir() / "claude.json";
    if (!std::filesystem::exists(source)) writeFile(source, bigSettings(64 << 20));
    timed(state, "read 64 MiB", [&] {
        auto bytes = readRegularFile(source, std::uint64_t{1} << 30);
        benchmark::DoNotOptimize(bytes);
    });
}

BENCHMARK(BM_GuardedChange)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_GuardedRewrite)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChangeSteps)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GuardedSaveAlone)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DurableCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadAndValidateLarge)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ReadLarge)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    runAndReport(argc, argv, "guarded change", "durable copy", 2.5);
    std::printf("ratio guarded save alone / durable copy = %.2fx (the JSON work is the rest)\n",
                totals().mean("guarded save alone") / totals().mean("durable copy"));
    std::printf("ratio guarded change, foreign layout / durable copy = %.2fx (the first change)\n",
                totals().mean("guarded change, foreign layout") / totals().mean("durable copy"));
    std::printf(
        "breakdown in ms: validate %.1f, validate+layout %.1f, whole splice %.1f, save %.1f, "
        "durable copy %.1f, plain copy %.1f\n",
        totals().mean("step: validate") * 1e3, totals().mean("step: validate+layout") * 1e3,
        totals().mean("step: whole splice") * 1e3, totals().mean("guarded save alone") * 1e3,
        totals().mean("durable copy") * 1e3, totals().mean("plain copy") * 1e3);
    std::printf("ratio read+validate 64 MiB / read 64 MiB = %.2fx\n",
                totals().mean("read+validate 64 MiB") / totals().mean("read 64 MiB"));
    return 0;
}
