// Login shells read neither environment.d nor each other's files: bash reads the first of
// ~/.bash_profile, ~/.bash_login and ~/.profile; zsh ~/.zprofile; fish every file in
// ~/.config/fish/conf.d. Each hook reads the VELTRANO_* lines of the user environment's file and
// exports them as they stand; nothing in the file is run.
#include <system_error>

#include "platform/login_shells.hpp"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// The user environment's file (platform/linux/user_environment.cpp), from the shell's own $HOME.
constexpr const char* kPosixHook =
    R"(if [ -r "$HOME/.config/environment.d/veltrano.conf" ]; then
  while IFS='=' read -r veltrano_name veltrano_value; do
    case "$veltrano_name" in VELTRANO_*) export "$veltrano_name=$veltrano_value" ;; esac
  done < "$HOME/.config/environment.d/veltrano.conf"
  unset veltrano_name veltrano_value
fi
)";

constexpr const char* kFishHook =
    R"(if test -r ~/.config/environment.d/veltrano.conf
    for veltrano_line in (string match -r '^VELTRANO_[A-Za-z0-9_]*=.*' < ~/.config/environment.d/veltrano.conf)
        set -l veltrano_pair (string split -m 1 = -- $veltrano_line)
        set -gx $veltrano_pair[1] $veltrano_pair[2]
    end
end
)";

std::string installed(std::initializer_list<const char*> candidates) {
    std::error_code ec;
    for (const char* c : candidates)
        if (fs::is_regular_file(c, ec)) return c;
    return {};
}

fs::path bashStartFile(const fs::path& home) {
    std::error_code ec;
    for (const char* name : {".bash_profile", ".bash_login"})
        if (fs::exists(fs::symlink_status(home / name, ec))) return home / name;
    return home / ".profile";
}

}  // namespace

std::vector<LoginShell> loginShells(const fs::path& home) {
    std::vector<LoginShell> shells;
    if (auto bash = installed({"/usr/bin/bash", "/bin/bash"}); !bash.empty())
        shells.push_back({"bash", bash, bashStartFile(home), kPosixHook});
    if (auto zsh = installed({"/usr/bin/zsh", "/bin/zsh"}); !zsh.empty())
        shells.push_back({"zsh", zsh, home / ".zprofile", kPosixHook});
    if (auto fish = installed({"/usr/bin/fish", "/bin/fish"}); !fish.empty())
        shells.push_back(
            {"fish", fish, home / ".config" / "fish" / "conf.d" / "veltrano.fish", kFishHook});
    return shells;
}

}  // namespace veltrano
