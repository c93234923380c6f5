/*
 * Turns environment variables, at user and at system level, into check-up findings. One pass
 * follows a list of rules naming variables that should not be set; the other hands each distinct
 * proxy setting to checkProxy. Both read through the CheckupWorld, skip values that are
 * unreadable, absent or empty, and append to the caller's list. User-level findings can carry a
 * removal action, whereas system-level ones carry none.
 */
#include <set>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "checkup/checkup.hpp"
#include "checkup/proxy.hpp"
#include "checkup/removed_values.hpp"

namespace veltrano {
namespace {

// A case-sensitive search anywhere in the name: ANTHROPIC_AUTH_TOKEN counts as secret and has its
// value masked, HTTPS_PROXY does not.
bool secretName(const std::string& name) {
    return name.find("KEY") != std::string::npos || name.find("TOKEN") != std::string::npos;
}

std::string shown(const std::string& name, const std::string& value) {
    return secretName(name) ? masked(value) : value;
}

}  // namespace

void variableFindings(const CheckupWorld& world, const std::vector<VariableRule>& rules,
                      Findings& out) {
    for (const auto& rule : rules) {
        for (const bool machine : {false, true}) {
            UserEnvironment& env = machine ? world.machine : world.user;
            auto value = env.read(rule.name);
            if (!value || value->kind == EnvKind::Absent || value->text.empty()) continue;
            // Compares the paths by text alone, without touching the disk: with a harmless path of
            // C:/b, a value of C:/a/../b is skipped too. A rule with no harmless path reports
            // whatever value is set.
            if (!rule.harmless.empty() &&
                pathFromUtf8(value->text).lexically_normal() == rule.harmless.lexically_normal())
                continue;
            Finding f{"variable",
                      rule.level,
                      std::string(machine ? "系统" : "用户") + "环境变量 " + rule.name + "=" +
                          shown(rule.name, value->text) + "：" + rule.why,
                      {},
                      {}};
            if (machine) {
                f.kind = "machine-variable";
                f.text += "这是系统级变量，需要管理员在“系统属性 → 环境变量”中移除。";
            } else {
                f.action = FindingAction{"remove-variable:" + rule.name, "移除 " + rule.name};
            }
            out.push_back(std::move(f));
        }
        // Restoring is offered when the user variable is known to be absent and a backup exists. A
        // failed read offers nothing, so a value that may still be there is not put up for
        // replacement.
        auto now = world.user.read(rule.name);
        if (now && now->kind == EnvKind::Absent && removedValueKept(world.folders, rule.name))
            out.push_back({"variable-removed",
                           Level::Ok,
                           "之前移除的用户环境变量 " + rule.name + " 有备份，可以恢复。",
                           {},
                           FindingAction{"restore-variable:" + rule.name, "恢复 " + rule.name}});
    }
}

void environmentProxyFindings(const CheckupWorld& world, Findings& out) {
    // Windows' names know no case: HTTPS_PROXY and https_proxy read the same value there.
    std::set<std::string> seen;
    for (const bool machine : {false, true})
        for (const auto& name : proxyVariableNames()) {
            auto value = (machine ? world.machine : world.user).read(name);
            if (!value || value->kind == EnvKind::Absent || value->text.empty()) continue;
            if (!seen.insert((machine ? "m:" : "u:") + lowerAscii(name) + "=" + value->text).second)
                continue;
            Finding f = checkProxy(machine ? "系统环境变量" : "用户环境变量", name, value->text,
                                   world.proxyLimit);
            if (f.level == Level::Problem && !machine)
                f.action = FindingAction{"remove-variable:" + name, "移除 " + name};
            out.push_back(std::move(f));
        }
}

}  // namespace veltrano
