/*
 * Describes a change plan for a dry run without carrying any of it out. describePlan walks the
 * files and then the variables, filling the Outcome's lists for JSON and its detail text for the
 * terminal, with unifiedDiff supplying the changed lines.
 */
#include "cli/plan_text.hpp"

#include <dtl/dtl.hpp>
#include <sstream>
#include <vector>

#include "base/paths.hpp"

namespace veltrano {
namespace {

// A final line break adds no empty line: "a\nb\n" gives a and b, while "a\n\nb" keeps the empty
// one between them.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// Text we can show: no NUL byte (UTF-8 is not checked further; the terminal shows what it can).
bool showable(const std::string& bytes) {
    return bytes.find('\0') == std::string::npos;
}

std::string valueText(const EnvValue& v) {
    return v.kind == EnvKind::Absent ? "（无）" : maskKeys(v.text);
}

}  // namespace

std::string unifiedDiff(const std::string& name, const std::string& before,
                        const std::string& after) {
    // Without this, equal texts would still print the two header lines.
    if (before == after) return {};
    dtl::Diff<std::string> diff(lines(before), lines(after));
    // compose() works out the edits, composeUnifiedHunks() groups them, and printing needs both
    // done.
    diff.compose();
    diff.composeUnifiedHunks();
    std::ostringstream out;
    out << "--- " << name << "\n+++ " << name << "\n";
    diff.printUnifiedFormat(out);
    return out.str();
}

void describePlan(const ChangePlan& plan, Outcome& o) {
    o.dryRun = true;
    // In a dry run this says that something would change.
    o.changed = !plan.files.empty() || !plan.variables.empty();
    std::string text;
    for (const auto& f : plan.files) {
        const std::string path = utf8Of(f.path);
        // Removal is tested first, so a file that exists and is to be removed reads as
        // would-remove, not would-write.
        const char* action = f.removed   ? "would-remove"
                             : f.existed ? "would-write"
                                         : "would-create";
        o.files.push_back({path, action, ""});
        text += (f.removed ? "将删除 " : f.existed ? "将修改 " : "将新建 ") + path + "\n";
        // A removed file is compared with empty text, so its diff takes out each line; a new file
        // starts from empty text below.
        const std::string after = f.removed ? "" : f.after;
        if (!showable(f.before) || !showable(after)) {
            text += "（不是文本文件，不显示差异）\n";
            // The file is already in the list and named in the text, so skipping leaves out just
            // the diff.
            continue;
        }
        // Masking comes after the comparison, so a replaced key still shows as a changed line even
        // when both keys end in the same four characters.
        text += maskKeys(unifiedDiff(path, f.existed ? f.before : "", after));
    }
    for (const auto& v : plan.variables) {
        const bool removed = v.after.kind == EnvKind::Absent;
        // The JSON entry carries the name and action; the values appear in the text alone, masked
        // by valueText.
        o.variables.push_back(
            {{"name", v.name}, {"action", removed ? "would-remove" : "would-set"}});
        text += "将" + std::string(removed ? "移除" : "设置") + "用户环境变量 " + v.name + "：" +
                valueText(v.before) + " → " + valueText(v.after) + "\n";
    }
    o.detail = text.empty() ? "没有需要改动的内容。\n" : text;
}

}  // namespace veltrano
