/*
 * Serves an update manifest, its signature and the program file it names. Everything but the
 * download's behaviour is fixed when the routes are registered: version, digest, size and
 * signature come from one build held in memory. The scenario is looked at again on each download,
 * where it redirects, shortens, lengthens or stalls the body while the manifest goes on describing
 * the whole build.
 */
#include "update_site.hpp"
#include "base/release.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "base/release.hpp"
#include "common.hpp"

namespace standin {
namespace {

// The filler is a fixed pattern (0, 7, 14, ... modulo 251), so the digest is the same on each
// start. The loop goes by the total size, so the result is exactly 65536 bytes including the first
// two.
std::string syntheticBuild() {
    std::string bytes = "MZ";
    for (int i = 0; bytes.size() < std::size_t{64} * 1024; ++i)
        bytes += static_cast<char>(i * 7 % 251);
    return bytes;
}

}  // namespace

const std::vector<std::string>& updateScenarios() {
    static const std::vector<std::string> names = {"newer", "same", "bad-digest", "truncated",
                                                   "long",  "slow", "redirect"};
    return names;
}

void serveUpdates(httplib::Server& http, const UpdateSite& site,
                  const std::atomic<bool>& stopping) {
    // Shared because the content provider runs after the download handler has returned; the
    // handler and its providers keep the one copy alive between them.
    auto build =
        std::make_shared<const std::string>(site.build.empty() ? syntheticBuild() : site.build);
    const std::string version = site.scenario == "same" ? "1.2.34" : "1.2.35";
    const std::string name = "veltrano-quick-connect-" + version + "-windows-x64.exe";
    std::string digest = sha256(*build);
    if (site.scenario == "bad-digest") std::reverse(digest.begin(), digest.end());
    const std::string manifest =
        veltrano::releaseJson({version, "/download/quick-connect/" + name, digest,
                               static_cast<std::int64_t>(build->size())});
    http.Get("/download/veltrano-quick-connect-windows-x64.json",
             [manifest](const httplib::Request&, httplib::Response& res) {
                 res.set_content(manifest, "application/json");
             });
    // Signed after the digest was spoiled, so in "bad-digest" the signature still fits the
    // manifest.
    if (auto sig = signatureFile(site.signing, manifest))
        http.Get("/download/veltrano-quick-connect-windows-x64.json.sig",
                 [sig = *sig](const httplib::Request&, httplib::Response& res) {
                     res.set_content(sig, "text/plain");
                 });
    const std::string scenario = site.scenario;
    http.Get("/download/quick-connect/" + name, [build, scenario, &stopping](
                                                    const httplib::Request&,
                                                    httplib::Response& res) {
        if (scenario == "redirect") return res.set_redirect("/download/elsewhere.exe");
        // For the synthetic build that is 32768 bytes against a manifest size of 65536.
        if (scenario == "truncated")  // announces and sends fewer bytes than the manifest says
            return res.set_content(build->substr(0, build->size() / 2), "application/octet-stream");
        // No announced length: the size is only known by counting.
        res.set_chunked_content_provider(
            "application/octet-stream",
            [build, scenario, &stopping](std::size_t, httplib::DataSink& sink) {
                const std::size_t half = build->size() / 2;
                if (scenario == "slow") {  // half, then nothing for a minute
                    sink.write(build->data(), half);
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                    // Waits in 50 ms steps so that a stopping server is not held up for the full
                    // minute.
                    while (!stopping && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    if (stopping) return false;
                    sink.write(build->data() + half, build->size() - half);
                } else {
                    // In pieces: one write of the whole build would have the server copy it
                    // into a single chunk first.
                    constexpr std::size_t kPiece = std::size_t{256} * 1024;
                    // A build of 600 KiB goes out as 256, 256 and 88 KiB; the std::min keeps the
                    // last piece inside the buffer.
                    for (std::size_t at = 0; at < build->size(); at += kPiece)
                        if (!sink.write(build->data() + at, std::min(kPiece, build->size() - at)))
                            return false;
                    // One byte beyond the manifest's size, sent after a complete and correct
                    // build.
                    if (scenario == "long") sink.write("x", 1);
                }
                sink.done();
                return true;
            });
    });
}

}  // namespace standin
