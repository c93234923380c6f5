#pragma once
// One release of a file the documentation site offers (the assistant itself, the image tool, the
// model catalog): its version, where it lies, and how to verify it. Each reader adds the rules of
// its own kind; the release script, the build and the stand-in write the same four members.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

struct Release {
    std::string Version;
    std::string Path;
    std::string SHA256;
    std::int64_t Size = 0;
};

// A JSON object's "version", "path", "sha256" and "size" (others ignored; absent ones stay empty
// or 0). Empty when the text is not an object, a member has another type, or the size is not an
// integer that fits.
std::optional<Release> parseRelease(std::string_view text);

// The four members in that order, compact: what parseRelease reads back as the same record.
std::string releaseJson(const Release& r);

}  // namespace veltrano
