#pragma once
// The page's two update steps: a check that remembers the release it found, and the verified
// download of that release to a place the user chose. The caller serializes the calls.
#include <filesystem>
#include <string>

#include "base/error.hpp"
#include "platform/context.hpp"
#include "update/updater.hpp"

namespace veltrano {

class UpdateService {
  public:
    UpdateService(updater site, std::string currentVersion)
        : site_(std::move(site)), current_(std::move(currentVersion)) {}

    // Forgets the last release, then reads the manifest: whether a newer build is offered.
    [[nodiscard]] Result<UpdateStatus> check(const Context& ctx);
    // The file name the last check's newer release is saved under; empty when none was found.
    [[nodiscard]] std::string offeredName() const;
    // Saves the last check's newer release to `destination` (an ".exe" path the user chose).
    [[nodiscard]] Result<std::string> download(const Context& ctx, const std::string& destination);

  private:
    updater site_;
    std::string current_;
    Release latest_;  // the manifest of the last successful check
};

}  // namespace veltrano
