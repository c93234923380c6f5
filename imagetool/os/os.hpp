#pragma once
// What the image tool needs from the operating system: one HTTPS POST, its own file name, and a
// standard input that passes bytes unchanged.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pictavo {

struct Reply {
    long status = 0;
    std::string body;
};

enum class NetFailure : std::uint8_t { timeout, network };

struct NetError {
    NetFailure kind = NetFailure::network;
    std::string text;
};

// POSTs `body` with "Authorization: Bearer KEY" and waits at most `timeout` for the whole
// exchange. Any status is a reply; only transport failures are errors. Redirects are not followed.
std::expected<Reply, NetError> post(const std::string& url, const std::string& key,
                                    const std::string& contentType, const std::string& body,
                                    std::chrono::seconds timeout);

// The running executable's own file.
std::filesystem::path selfPath();

// The command line after the program's name, in UTF-8.
std::vector<std::string> arguments(int argc, char** argv);

// An environment variable in UTF-8; empty when unset or empty.
std::string environmentValue(const char* name);

// Standard input in binary mode, so the key arrives as it was written.
void binaryStdin();

}  // namespace pictavo
