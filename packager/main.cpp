// Writes the program's built-in package tree and the stand-in's newer image tool release from the
// files actually built, with the records and manifest writers the program itself reads them by,
// and reads each result back through those readers: a manifest they would refuse fails the build.
//
// veltrano-packager IMAGE VERSION NEXT NEXT_VERSION MODELS_PACKAGE SCRIPT OFFICIAL OUT
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "base/release.hpp"
#include "platform/sha256.hpp"
#include "tools/release.hpp"

namespace fs = std::filesystem;
using namespace veltrano;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes only when the bytes differ, so that what depends on the file is not rebuilt needlessly.
bool put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    if (fs::exists(p) && slurp(p) == bytes) return true;
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

Release builtRelease(const std::string& bytes, const std::string& version) {
    return {version, imageReleasePath(version), sha256Hex(bytes),
            static_cast<std::int64_t>(bytes.size())};
}

int refuse(const char* why) {
    std::fprintf(stderr, "veltrano-packager: %s\n", why);
    return 1;
}

// The carried tree: the script and catalog as written, the image tool as built, the manifest.
int writePackages(const std::map<std::string, std::string>& arg, const fs::path& out) {
    toolBundle bundle;
    const std::string image = slurp(arg.at("image"));
    const std::string script = slurp(arg.at("script"));
    bundle.Image = builtRelease(image, arg.at("version"));
    const auto package = nlohmann::json::parse(slurp(arg.at("models")), nullptr, false);
    if (!package.is_object() || !package.contains("models")) return refuse("no models package");
    bundle.Models = parseRelease(package["models"].dump()).value_or(Release{});
    bundle.ModelCount = package.value("model_count", 0);
    bundle.ModelsScriptSHA = package.value("models_script_sha256", "");
    if (bundle.ModelsScriptSHA != sha256Hex(script))
        return refuse("the models package describes another models.ps1");
    std::map<std::string, std::string, std::less<>> files = {
        {"packages/image-tool.exe", image},
        {"packages/models.ps1", script},
        {"packages/official-models.json", slurp(arg.at("official"))},
        {"packages/release.json", bundleManifest(bundle)},
    };
    for (const auto& [name, bytes] : files)
        if (!put(out / name, bytes)) return refuse("cannot write the package tree");
    auto read = readToolBundle([&](std::string_view name) -> std::optional<std::string_view> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return std::string_view(it->second);
    });
    if (!read || !read->imageBytes() || !read->modelScript())
        return refuse("the program would refuse its own packages");
    return 0;
}

// The newer online build the stand-in serves, and its manifest.
int writeSite(const std::map<std::string, std::string>& arg, const fs::path& out) {
    const std::string next = slurp(arg.at("next"));
    const Release release = builtRelease(next, arg.at("next_version"));
    const fs::path site = out / "site" / "install" / "veltrano-pictavo-tool";
    const std::string manifest = imageManifest(release);
    if (!put(site / release.Path, next) || !put(site / "latest.json", manifest))
        return refuse("cannot write the stand-in's release");
    auto read = parseImageManifest(manifest);
    if (!read || !releaseMatches(*read, next))
        return refuse("the program would refuse the release");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 9)
        return refuse("usage: IMAGE VERSION NEXT NEXT_VERSION MODELS SCRIPT OFFICIAL OUT");
    const std::map<std::string, std::string> arg = {
        {"image", argv[1]},  {"version", argv[2]}, {"next", argv[3]},     {"next_version", argv[4]},
        {"models", argv[5]}, {"script", argv[6]},  {"official", argv[7]},
    };
    const fs::path out = argv[8];
    if (int failed = writePackages(arg, out)) return failed;
    return writeSite(arg, out);
}
