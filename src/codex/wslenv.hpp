#pragma once
// WSLENV: the colon-separated list of Windows variables that WSL hands to the Linux programs
// Windows starts ("NAME/flags"). Codex's WSL mode runs its agent in WSL, where the key variable
// arrives only when this list names it.
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

inline constexpr const char* kWslEnvName = "WSLENV";
inline constexpr const char* kWslKeyEntry = "VELTRANO_CODEX_KEY/u";  // from Windows to WSL only

// Whether the list names `variable`, whatever its flags (names ignore case, as Windows' do).
[[nodiscard]] bool wslEnvNames(std::string_view list, std::string_view variable);

// The list with `entry` added at its end, every entry kept as written; nullopt when it already
// names the entry's variable.
[[nodiscard]] std::optional<std::string> wslEnvWith(std::string_view list, std::string_view entry);

}  // namespace veltrano
