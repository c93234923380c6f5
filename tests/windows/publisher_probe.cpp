// The assistant's publisher rule in a small program that the publisher test signs or leaves
// unsigned, since the rule depends on the running program's own signature:
//   publisher_probe download ORIGIN DEST.exe   saves the site's newer build as the assistant does
//   publisher_probe check FILE                 the check an online image tool passes before it runs
// Prints "checked" or "unchecked" (whether this program knows its publisher), then "kept" or the
// error's text; exits 0 only when the file was kept.
#include <iostream>
#include <string>

#include "platform/http.hpp"
#include "platform/publisher.hpp"
#include "update/updater.hpp"

using namespace veltrano;

namespace {

Status downloaded(const std::string& origin, const std::string& destination) {
    const updater site{trustedClient(std::chrono::seconds(20)), origin, "", ownPublisherCheck()};
    auto latest = readLatest(site, Context());
    if (!latest) return fail(latest.error());
    return download(site, Context(), destination, *latest, "1.2.34");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string action = argc > 1 ? argv[1] : "";
    const PublisherCheck own = ownPublisherCheck();
    std::cout << (own ? "checked" : "unchecked") << "\n";
    Status result;
    if (action == "download" && argc == 4) {
        result = downloaded(argv[2], argv[3]);
    } else if (action == "check" && argc == 3) {
        if (own) result = own(argv[2]);
    } else {
        std::cout << "usage: publisher_probe download ORIGIN DEST.exe | check FILE\n";
        return 2;
    }
    std::cout << (result ? std::string("kept") : result.error().text()) << "\n";
    return result ? 0 : 1;
}
