#pragma once
// The image tool's three commands. Each returns the process exit code and writes one line per
// result to standard output, or one error line to standard error. The key never reaches either.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pictavo {

// Exit codes, one per kind of failure, so a caller can tell them apart without reading text.
enum Exit : std::uint8_t {
    kOk = 0,
    kUsage = 1,       // unknown command or option, a missing or malformed value
    kBadKey = 2,      // no key, a malformed key, or the gateway refused the key
    kRefused = 3,     // the gateway answered the request with an error
    kTimedOut = 4,    // no answer within the time-out
    kUnwritable = 5,  // a folder or file that cannot be written
    kFailed = 6,      // no connection, or an answer that is not an image
};

// This build's version, three dotted numbers.
const char* toolVersion();

struct Settings {
    std::filesystem::path codexHome;
    std::string apiBase;  // scheme, host and "/v1"
};

// Installs this executable, its version, the key and the Codex skill below the Codex home; every
// file is written beside its place first, so a failure leaves the earlier install as it was.
int install(const Settings& settings, const std::string& keyInput);

struct ImageRequest {
    std::string prompt;
    std::string size;   // "WxH", empty: the model's default
    std::string model;  // empty: the default model
    std::filesystem::path out;
    std::filesystem::path image;  // edit only: the picture to change
    std::chrono::seconds timeout{300};
};

int generate(const Settings& settings, const ImageRequest& request);
int edit(const Settings& settings, const ImageRequest& request);

// The command line as the program receives it (without the program's name).
int run(const std::vector<std::string>& args, const std::string& keyInput);

}  // namespace pictavo
