#pragma once
// What one command ends with, and how it reaches the terminal: the window's sentences as text, or
// one JSON document of a fixed, versioned shape for programs (README, "The command line").
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace veltrano {

// The exit statuses, as help and the README list them.
enum class ExitStatus : std::uint8_t {
    Done = 0,
    Failed = 1,
    Usage = 2,
    KeyRefused = 3,
    LocalFile = 4,
    Network = 5,
};

inline constexpr int kOutcomeVersion = 1;

struct FileOutcome {
    std::string path;
    std::string action;  // created, written, restored, removed; would-… in a dry run
    std::string backup;  // the bytes before, beside the file; empty when none
};

struct Outcome {
    ExitStatus status = ExitStatus::Done;
    std::string message;  // the window's sentence, or the error's
    bool changed = false;
    bool dryRun = false;
    std::vector<FileOutcome> files;
    nlohmann::json variables = nlohmann::json::array();  // name and action, never a value
    nlohmann::json findings;                             // the check-up's, null for other commands
    nlohmann::json data;  // what else the command answers (status, versions), or null
    std::string detail;   // text shown below the message (a dry run's plan)
    // With WSL distributions beside Windows: one document per place ({"place": name, ...}), the
    // first Windows'; null otherwise.
    nlohmann::json places;
};

// A failure as the terminal reports it: the error's sentence and the status its kind gives.
[[nodiscard]] Outcome failed(const Error& error);
[[nodiscard]] Outcome usageError(const std::string& sentence);

[[nodiscard]] nlohmann::json toJson(const Outcome& o, const std::string& command);

// Key-shaped text ("sk-" and at least eight key characters) with all but its last four
// characters masked, wherever it stands.
[[nodiscard]] std::string maskKeys(const std::string& text);

}  // namespace veltrano
