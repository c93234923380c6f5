#pragma once
// The login shells of this machine and the start file each reads, so that a value saved for the
// user reaches a new SSH session too: systemd's environment.d, where the user environment lives on
// Linux, is read by the desktop session but never by a login shell. Windows has none of these.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace veltrano {

struct LoginShell {
    std::string name;                 // "bash", "zsh" or "fish"
    std::string program;              // its full path
    std::filesystem::path startFile;  // the file of `home` it reads at login
    // The lines that load the user environment's variables: they read the store, never hold a
    // value, and run nothing it contains.
    std::string hook;
};

// The shells installed here, for the user whose home folder is `home`; bash first.
std::vector<LoginShell> loginShells(const std::filesystem::path& home);

using LoginShellsOf = std::function<std::vector<LoginShell>(const std::filesystem::path& home)>;

}  // namespace veltrano
