#pragma once
// The documentation site's tool releases (the manifests, the packages, the older script form) and
// the gateway's image API, built from the files a build produced.
#include <httplib.h>

#include <atomic>
#include <string>
#include <vector>

#include "signing.hpp"

namespace standin {

struct ToolSite {
    // The build folder holding site/install/… and packages/… (cmake's tool_packages step); empty:
    // no tool releases are served.
    std::string buildDir;
    // newer, same, bad-digest, wrong-size, oversized, missing, redirect (README lists them).
    std::string scenario = "newer";
    Signing signing;  // the manifests' signature files
};

const std::vector<std::string>& toolScenarios();

void serveTools(httplib::Server& http, const ToolSite& site, const std::atomic<bool>& stopping);

// POST /v1/images/generations and /v1/images/edits: a small PNG for keys of the image group.
void serveImages(httplib::Server& http, const std::atomic<bool>& stopping);

}  // namespace standin
