#include "processes/shutdown.hpp"

#include "base/paths.hpp"
#include "base/text.hpp"
#include "platform/path_text.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace veltrano {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string withSuffix(const std::string& name) {
    return name + std::string(executableSuffix());
}

// Below `root` and staying there, each name compared as the system compares names.
bool inside(const fs::path& path, const fs::path& root) {
    if (root.empty() || !root.is_absolute()) return false;
    const fs::path p = path.lexically_normal(), r = root.lexically_normal();
    auto at = p.begin();
    for (const auto& part : r) {
        if (part.empty()) continue;  // a trailing separator
        if (at == p.end() || !samePathText(utf8Of(*at), utf8Of(part))) return false;
        ++at;
    }
    bool below = false;
    for (; at != p.end(); ++at) {
        if (*at == "..") return false;
        below = below || !at->empty();
    }
    return below;
}

}  // namespace

const Error& errStartedFromCodex() {
    static const Error e("the assistant was started from Codex");
    return e;
}

const Error& errCodexStillRunning() {
    static const Error e("Codex background processes are still running");
    return e;
}

bool isCodexProcess(std::string_view name, const CodexImageNames& names) {
    const std::string n = lowerAscii(name);
    return std::any_of(names.main.begin(), names.main.end(),
                       [&](const std::string& m) { return n == lowerAscii(withSuffix(m)); });
}

// Only `name` is lowered here, so the listed background names have to be in lower case to match.
bool isCodexBackgroundProcess(std::string_view name, const CodexImageNames& names) {
    const std::string n = lowerAscii(name);
    return std::any_of(names.background.begin(), names.background.end(),
                       [&](const std::string& b) { return n == withSuffix(b); });
}

bool isInstalledCodexHelper(const std::string& path, const fs::path& localAppData,
                            const CodexImageNames& names) {
    const fs::path p = pathFromUtf8(path);
    if (!isCodexBackgroundProcess(utf8Of(p.filename()), names)) return false;
    for (const char* root : {"bin", "runtimes"})
        if (inside(p, localAppData / "OpenAI" / "Codex" / root)) return true;
    const fs::path package = p.parent_path().parent_path().parent_path();
    const std::string name = lowerAscii(utf8Of(package.filename()));
    if (name.starts_with("openai.codex_") && name.ends_with("_2p2nqsd0c76g0") &&
        samePathText(utf8Of(package.parent_path().filename()), "windowsapps"))
        return samePathText(utf8Of(p.parent_path().lexically_normal()),
                            utf8Of((package / "app" / "resources").lexically_normal()));
    return false;
}

CodexTargets codexProcessTargets(const ProcessSnapshot& snapshot, std::uint32_t self,
                                 const PidTest& sameSession, const PidTest& installed,
                                 const CodexImageNames& names) {
    auto entry = [&](std::uint32_t pid) {
        // An ancestor that has already exited is not in the snapshot and yields an empty entry.
        auto it = snapshot.find(pid);
        return it == snapshot.end() ? clientProcessEntry{} : it->second;
    };
    // This process and its ancestors. Ids are reused, so parent links can form a loop; a failed
    // insert ends the walk.
    std::set<std::uint32_t> ownChain;
    for (std::uint32_t id = self; id != 0 && ownChain.insert(id).second;) id = entry(id).parent;

    CodexTargets out;
    std::vector<std::pair<int, std::uint32_t>> found;  // depth, pid
    for (const auto& [pid, e] : snapshot) {
        const bool main = isCodexProcess(e.name, names);
        if (!(main || isCodexBackgroundProcess(e.name, names)) || !sameSession(pid)) continue;
        // Codex in a terminal is someone's session (another SSH login's shell, a tmux pane) that
        // reads its settings at its own next start; only the desktop client is stopped.
        if (e.terminal) continue;
        // Counts the steps up the parent chain: for 50 under 20 under 10, whose parent is 0, the
        // depth of 50 is 2. `visited` ends the walk on a loop.
        int depth = 0;
        bool underCodex = false;
        std::set<std::uint32_t> visited = {pid};
        for (std::uint32_t id = e.parent; id != 0 && visited.insert(id).second;) {
            ++depth;
            const clientProcessEntry ancestor = entry(id);
            if (isCodexProcess(ancestor.name, names) && sameSession(id)) underCodex = true;
            id = ancestor.parent;
        }
        // A background name alone is not enough: the process must also descend from the client in
        // this session or run from an installed location.
        if (!main && !underCodex && !installed(pid)) continue;
        // Stopping an ancestor could take this program down with it, so it is reported and left
        // out of the list.
        if (ownChain.contains(pid)) {
            out.startedFromCodex = true;
            continue;
        }
        found.emplace_back(depth, pid);
    }
    // Deepest first, so that children are stopped before their parents.
    std::sort(found.begin(), found.end(), [](auto& a, auto& b) { return a.first > b.first; });
    for (const auto& [depth, pid] : found) out.pids.push_back(pid);
    return out;
}

void terminateCodexTargets(const std::vector<std::uint32_t>& pids, const ProcessSnapshot& snapshot,
                           const PidTest& sameSession, const CodexImageNames& names) {
    std::vector<ProcessHandle> stopped;
    for (std::uint32_t pid : pids) {
        auto it = snapshot.find(pid);
        if (it == snapshot.end()) continue;
        const std::string& name = it->second.name;
        if (!isCodexProcess(name, names) && !isCodexBackgroundProcess(name, names)) continue;
        // Opened before the checks, so that the image compared below and the process terminated
        // belong to the same handle.
        auto handle = ProcessHandle::open(pid, ProcessAccess::Stop);
        if (!handle) continue;
        // The id may belong to another program by now: it must still be the same image.
        if (!sameSession(pid) ||
            lowerAscii(utf8Of(pathFromUtf8(handle->image()).filename())) != lowerAscii(name))
            continue;
        if (handle->terminate()) stopped.push_back(std::move(*handle));
    }
    // One limit for all: if the first wait takes 3 seconds, the next has at most 2 left, and after
    // 5 the rest are not waited for.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (auto& h : stopped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() > 0) h.waitFor(left);
    }
}

Status closeOpenAIClients(const fs::path& localAppData, const CodexImageNames& names) {
    const std::uint32_t self = currentProcessId();
    auto ownSession = processSession(self);
    if (!ownSession) return fail(ownSession.error());
    const PidTest sameSession = [&](std::uint32_t pid) {
        // A process whose session cannot be read counts as foreign and is left alone.
        auto s = processSession(pid);
        return s && *s == *ownSession;
    };
    const PidTest installed = [&](std::uint32_t pid) {
        auto h = ProcessHandle::open(pid, ProcessAccess::Query);
        return h && isInstalledCodexHelper(h->image(), localAppData, names);
    };
    const auto deadline = Clock::now() + std::chrono::seconds(8);
    // A new snapshot each round catches processes started meanwhile and confirms that the stopped
    // ones are gone.
    for (;;) {
        auto snapshot = clientProcessSnapshot();
        if (!snapshot) return fail(snapshot.error());
        const CodexTargets targets =
            codexProcessTargets(*snapshot, self, sameSession, installed, names);
        if (targets.startedFromCodex) return fail(errStartedFromCodex());
        if (targets.pids.empty()) return {};
        // Tested only between rounds, so a round begun just before the 8 seconds are up still runs
        // to its end.
        if (Clock::now() > deadline) return fail(errCodexStillRunning());
        terminateCodexTargets(targets.pids, *snapshot, sameSession, names);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace veltrano
