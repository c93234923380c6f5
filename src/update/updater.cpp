#include "update/updater.hpp"

#include <optional>

#include "base/text.hpp"
#include "platform/files.hpp"
#include "platform/sha256.hpp"
#include "signing/release_signature.hpp"

namespace veltrano {

namespace {
constexpr std::size_t kManifestLimit = 4096;
}  // namespace

Result<Release> readLatest(const updater& u, const Context& ctx) {
    // One byte above the limit is asked for, so that a body that is too long shows in the size
    // test below instead of passing as a complete one.
    auto response = u.http->get(ctx, u.origin + std::string(kManifestPath),
                                {{"Cache-Control", "no-cache"}}, kManifestLimit + 1);
    if (!response) return fail(response.error());
    if (response->status != 200)
        return fail("更新清单返回 HTTP " + std::to_string(response->status));
    if (response->bodyBroken || response->body.size() > kManifestLimit) return fail("更新清单无效");
    if (auto signedBy = checkReleaseSignature(*u.http, ctx, u.origin + std::string(kManifestPath),
                                              response->body, u.releaseKey);
        !signedBy)
        return fail(signedBy.error());
    auto release = parseUpdateManifest(response->body);
    if (!release) return fail("更新清单无效");
    return *release;
}

namespace {

// The body as it arrives: into the digest at once and into the temporary file in runs of
// kWriteRun bytes (one write per network piece costs more than the hash), at most size + 1
// bytes, so a body longer than announced is caught without being stored whole.
constexpr std::size_t kWriteRun = std::size_t{256} * 1024;

// Not copyable: the destructor removes the file, and the sink's callbacks refer to this one
// object. It only refers to the release, which must outlive it.
struct Receiver {
    Receiver(const Release& r, std::filesystem::path f) : release(r), folder(std::move(f)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    const Release& release;
    std::filesystem::path folder;
    std::optional<NewFile> file;
    std::optional<Error> problem;
    bool refused = false;
    Sha256 digest;
    std::string head;
    std::string pending;  // received, not yet written
    std::uint64_t kept = 0;

    bool headers(long status, std::optional<std::uint64_t> length) {
        const auto size = static_cast<std::uint64_t>(release.Size);
        // A missing length is accepted, as the bytes are counted anyway; a wrong one ends the
        // transfer before a file is created.
        if (status != 200 || (length && *length != size)) {
            refused = true;
            return false;
        }
        auto created = NewFile::create(folder, ".veltrano-download-", "");
        if (!created) {
            problem = created.error();
            return false;
        }
        file.emplace(std::move(*created));
        pending.reserve(kWriteRun);
        return true;
    }

    // Writes what is pending.
    [[nodiscard]] Status drain() {
        if (pending.empty() || !file.has_value()) return {};
        auto written = file->write(pending);
        pending.clear();
        return written;
    }

    bool data(std::string_view piece) {
        const auto cap = static_cast<std::uint64_t>(release.Size) + 1;
        // `kept` never exceeds `cap`, so the subtraction cannot wrap. For a size of 1,024 the cap
        // is 1,025: a piece of 2,000 bytes is cut to 1,025, the call returns false, and the count
        // no longer matches the release.
        piece = piece.substr(0, cap - kept);
        if (!file) return false;  // the sink only sends data after accepting the headers
        digest.update(piece);
        pending.append(piece);
        if (pending.size() >= kWriteRun) {
            if (auto written = drain(); !written) {
                problem = written.error();
                return false;
            }
        }
        // The first two bytes may arrive in separate pieces, so they are gathered until both are
        // there.
        if (head.size() < 2) head.append(piece.substr(0, 2 - head.size()));
        kept += piece.size();
        return kept < cap;
    }

    ~Receiver() {
        // After the final rename nothing is left under the temporary name.
        if (file) removeFileQuietly(file->path());
    }
};

}  // namespace

Status download(const updater& u, const Context& ctx, const std::filesystem::path& destination,
                const Release& release, std::string_view currentVersion) {
    if (!newerUpdate(release, currentVersion)) return fail("没有可用的新版本");
    Receiver r(release, destination.parent_path());
    if (r.folder.empty()) r.folder = ".";
    const BodySink sink{[&r](long status, std::optional<std::uint64_t> length) {
                            return r.headers(status, length);
                        },
                        [&r](std::string_view piece) { return r.data(piece); }};
    auto response = u.http->stream(ctx, u.origin + release.Path, {}, sink);
    if (!response) return fail(response.error());
    // A temporary file that could not be made is its own failure, not the site's.
    if (r.problem) return fail(*r.problem);
    if (r.refused || !r.file) return fail("下载地址或文件大小不符");
    if (response->bodyBroken) return fail(response->brokenBy);
    if (r.head.size() < 2) return fail("下载的内容不足 2 个字节，无法读取。");
    if (auto written = r.drain(); !written) return fail(written.error());
    if (auto flushed = r.file->flush(); !flushed) return fail(flushed.error());
    if (auto closed = r.file->close(); !closed) return fail(closed.error());
    if (r.kept != static_cast<std::uint64_t>(release.Size) || r.head != "MZ" ||
        r.digest.hex() != release.SHA256)
        return fail("下载文件校验失败，请重新检查更新");
    if (u.publisher && !u.publisher(r.file->path()))
        return fail("新版本的数字签名不是本程序的发布者，已删除下载的文件");
    return replaceFile(r.file->path(), destination);
}

bool hasExeExtension(std::string_view path) {
    // Only the last path part counts, so the dot in "C:\a.b\file" is not taken for an extension,
    // while "Setup.EXE" passes.
    const auto slash = path.find_last_of("\\/");
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const auto dot = last.rfind('.');
    if (dot == std::string_view::npos) return false;
    return lowerAscii(last.substr(dot)) == ".exe";
}

}  // namespace veltrano
