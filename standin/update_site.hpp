#pragma once
// The documentation site's self-update files: the update manifest and the build it names, in one
// of several scenarios so that every answer the self-update handles can be produced on demand.
#include <httplib.h>

#include <atomic>
#include <string>
#include <vector>

#include "signing.hpp"

namespace standin {

struct UpdateSite {
    // newer, same, bad-digest, truncated, long, slow, redirect (README lists them).
    std::string scenario = "newer";
    // The build's bytes; empty: a synthetic 64 KiB file that starts with "MZ".
    std::string build;
    Signing signing;  // the manifest's signature file
};

const std::vector<std::string>& updateScenarios();

void serveUpdates(httplib::Server& http, const UpdateSite& site, const std::atomic<bool>& stopping);

}  // namespace standin
