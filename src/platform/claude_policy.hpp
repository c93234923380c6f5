#pragma once
// What the OS says about Claude Desktop: whether its package is installed, and the value names of
// its device policy key in each hive (the registry's Policies key on Windows; none elsewhere), and
// where Claude Code's managed settings live.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

// True only when the OS reports at least one installed package of the family.
bool hasPackageFamily(std::string_view family);

enum class PolicyHive : std::uint8_t { Machine, User };

class PolicyStore {
  public:
    virtual ~PolicyStore() = default;
    // The key's value names; empty optional when the key does not exist in that hive.
    [[nodiscard]] virtual Result<std::optional<std::vector<std::string>>> valueNames(
        PolicyHive hive, const std::string& key) = 0;
};

std::shared_ptr<PolicyStore> policyStore();

// Where an administrator puts Claude Code's managed settings, which outrank the user's own.
std::filesystem::path claudeManagedSettingsPath();

}  // namespace veltrano
