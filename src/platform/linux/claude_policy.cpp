// Linux has neither installed app packages of that kind nor a policy registry: none installed, no
// key.
#include "platform/claude_policy.hpp"

namespace veltrano {
namespace {

class NoPolicies final : public PolicyStore {
  public:
    Result<std::optional<std::vector<std::string>>> valueNames(PolicyHive,
                                                               const std::string&) override {
        return std::optional<std::vector<std::string>>();
    }
};

}  // namespace

bool hasPackageFamily(std::string_view) {
    return false;
}

std::shared_ptr<PolicyStore> policyStore() {
    return std::make_shared<NoPolicies>();
}

std::filesystem::path claudeManagedSettingsPath() {
    return "/etc/claude-code/managed-settings.json";
}

}  // namespace veltrano
