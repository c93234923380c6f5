/*
 * Collects in memory what a connect or an undo would change. PlanRecorder hands out a save step
 * that keeps one entry per file, and PlanningEnvironment lays noted values over the real ones, so
 * later steps of a rehearsal see the earlier ones.
 */
#include "journal/plan.hpp"

#include <algorithm>

namespace veltrano {

SaveStep PlanRecorder::step() const {
    return [files = files_](const std::filesystem::path& path, const std::string& before,
                            bool existed, const std::string& after) -> Saved {
        if (existed && before == after) return {};
        auto same = std::find_if(files->begin(), files->end(),
                                 [&](const PlannedFile& f) { return f.path == path; });
        if (same != files->end()) {
            same->after = after;  // a later save of the same file (an undo step) replaces it
            // `before` keeps the bytes of the first save, so a file taken from A to B and back to
            // A drops out of the list.
            if (same->existed && same->before == same->after) files->erase(same);
            return {};
        }
        files->push_back({path, before, existed, after, false});
        return {};
    };
}

Result<EnvValue> PlanningEnvironment::read(const std::string& name) {
    if (auto it = written_.find(name); it != written_.end()) return it->second;
    return real_.read(name);
}

Status PlanningEnvironment::write(const std::string& name, EnvKind kind, const std::string& text) {
    written_[name] = EnvValue{kind, text};
    return {};
}

Status PlanningEnvironment::remove(const std::string& name) {
    // Noted as an empty value, not erased: without an entry, read() would fall through to the real
    // variable.
    written_[name] = EnvValue{};
    return {};
}

std::vector<PlannedVariable> PlanningEnvironment::changes() {
    std::vector<PlannedVariable> out;
    for (const auto& [name, after] : written_) {
        auto before = real_.read(name);
        // A real value that cannot be read is compared as an empty one.
        const EnvValue was = before ? *before : EnvValue{};
        if (was.kind != after.kind || was.text != after.text) out.push_back({name, was, after});
    }
    return out;
}

}  // namespace veltrano
