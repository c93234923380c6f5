#pragma once
// The application object as tests build it: every service against `origin` (the stand-in, or
// nothing), the built-in packages and language scripts, clients that are never closed, and no
// login shells (their hooks read the real user environment's file, which most tests replace by a
// fake; the server program's test runs them).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "packages/embedded.hpp"

struct TestAppOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(10);
    bool smoke = false;
    std::chrono::milliseconds smokeLimit = std::chrono::seconds(30);
    veltrano::Links links{"https://site", "site", "https://docs", "1", "https://qq"};
    // The user's folders every operation sees; unset: the process environment's.
    std::optional<veltrano::UserFolders> folders;
    // Changes what one test needs (a fake policy store, a locale step).
    std::function<void(veltrano::AppServices&)> adjust;
};

inline std::unique_ptr<veltrano::App> testApp(const std::string& origin,
                                              const TestAppOptions& o = {}) {
    using namespace veltrano;
    auto client = trustedClient(o.timeout);
    AppServices services{.update = {client, origin},
                         .tools = {client, origin},
                         .gateway = {client, origin},
                         .packages = embeddedPackageFile,
                         .setupLocale = desktopLocaleSetup(embeddedLocaleFile),
                         .closeClients = [](const UserFolders&) { return Status{}; }};
    services.loginShells = [](const std::filesystem::path&) { return std::vector<LoginShell>(); };
    if (o.folders) services.folders = [folders = *o.folders] { return folders; };
    if (o.adjust) o.adjust(services);
    return std::make_unique<App>(std::move(services), o.links, o.smoke, o.smokeLimit);
}
