#pragma once
// The Linux distributions of the Windows Subsystem for Linux as Windows records them for the
// current user, and the program that runs commands in them. Other systems have none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

struct WslRecord {
    std::string name;                         // DistributionName
    std::uint32_t version = 2;                // 1 or 2
    std::uint32_t state = 1;                  // 1: installed; others: being installed or removed
    std::optional<std::uint32_t> defaultUid;  // absent: root
    bool isDefault = false;                   // the root's DefaultDistribution names it
};

// The subkeys of the user's Lxss key, in the registry's order; empty when there is no such key
// (WSL was never set up). Fails only when the key exists and cannot be read.
[[nodiscard]] Result<std::vector<WslRecord>> wslRecords();

// wsl.exe in the system folder; empty when it is not there.
[[nodiscard]] std::string wslProgram();

// Whether a Windows user variable reaches WSL only when WSLENV names it (Windows alone).
[[nodiscard]] bool wslEnvironmentShared();

}  // namespace veltrano
