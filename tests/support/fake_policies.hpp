#pragma once
// Policy keys as a test needs them: names per hive, a missing key, or a key that cannot be opened.
#include <map>

#include "platform/claude_policy.hpp"

class FakePolicies : public veltrano::PolicyStore {
  public:
    veltrano::Result<std::optional<std::vector<std::string>>> valueNames(
        veltrano::PolicyHive hive, const std::string&) override {
        if (fails) return veltrano::fail("access denied");
        auto it = names.find(hive);
        if (it == names.end()) return std::optional<std::vector<std::string>>();
        return std::optional(it->second);
    }
    std::map<veltrano::PolicyHive, std::vector<std::string>> names;
    bool fails = false;
};
