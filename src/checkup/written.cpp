/*
 * Reports whether a client's config still holds what the connect wrote: one problem per check that
 * fails, or a single Ok finding when none does. An empty list of checks therefore also yields Ok.
 */
#include "checkup/checkup.hpp"

namespace veltrano {

void writtenFindings(const std::vector<WrittenCheck>& checks, const std::string& name,
                     const std::string& noun, const std::string& model, const std::string& file,
                     Findings& out) {
    bool whole = true;
    for (const auto& [holds, change] : checks) {
        if (holds) continue;
        whole = false;
        std::string text = name;
        text.append(" 中").append(change).append("：另一个程序改动了连接时写入的");
        text.append(noun).append("。请重新连接。");
        out.push_back({"config", Level::Problem, std::move(text), file, {}});
    }
    if (whole)
        out.push_back(
            {"config", Level::Ok, name + " 指向 Veltrano，模型 " + model + "。", file, {}});
}

}  // namespace veltrano
