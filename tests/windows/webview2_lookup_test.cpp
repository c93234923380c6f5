// Finding the WebView2 runtime over the registry layouts met on real PCs: the version folder under
// ClientState decides, per hive, with its client library present; "pv" under Clients does not.
// And a handler that throws answers the runtime with a failure instead of unwinding into it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/windows/webview2/runtime.hpp"
#include "support/temp_dir.hpp"
#include "windows/webview2_standin.hpp"

namespace {

using namespace standin_test;
using veltrano::win::findWebView2Runtime;

constexpr const char* kCurrent = "131.0.2903.70";
constexpr const char* kOld = "86.0.622.38";  // older than the interfaces the program calls

struct Layout {
    const char* name;
    const char* machinePv;      // "" for none
    const char* machineFolder;  // the version of the folder named per machine, "" for none
    const char* userPv;
    const char* userFolder;
    bool library;      // the client library is in the folders
    const char* want;  // the version found, "" for none
};

void PrintTo(const Layout& layout, std::ostream* out) {
    *out << layout.name;
}

class RuntimeLookup : public testing::TestWithParam<Layout> {
  protected:
    void TearDown() override { forgetRuntimes(); }
};

TEST_P(RuntimeLookup, FindsTheUsableRuntime) {
    const Layout& layout = GetParam();
    forgetRuntimes();
    TempDir dir;
    auto registerHive = [&](HKEY root, const std::string& pv, const std::string& version) {
        if (!pv.empty()) setText(root, kClients, L"pv", pv);
        if (version.empty()) return;
        const fs::path folder = installRuntime(
            dir.path() / (root == HKEY_CURRENT_USER ? "user" : "machine"), version, layout.library);
        setText(root, kClientState, L"EBWebView", folder.string());
    };
    registerHive(HKEY_LOCAL_MACHINE, layout.machinePv, layout.machineFolder);
    registerHive(HKEY_CURRENT_USER, layout.userPv, layout.userFolder);

    auto found = findWebView2Runtime();
    if (std::string(layout.want).empty()) {
        ASSERT_FALSE(found);
        EXPECT_TRUE(found.error().is(veltrano::win::errNoWebView2Runtime()));
        return;
    }
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(veltrano::win::fromWide(found->version), layout.want);
    EXPECT_TRUE(fs::is_regular_file(found->clientLibrary));
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, RuntimeLookup,
    testing::Values(
        Layout{"NothingInstalled", "", "", "", "", true, ""},
        Layout{"PerMachineOnly", kCurrent, kCurrent, "", "", true, kCurrent},
        Layout{"PerUserWithoutPv", "", "", "", kCurrent, true, kCurrent},
        Layout{"ZeroPvPerMachineBesideAUserInstall", "0.0.0.0", "", "", kCurrent, true, kCurrent},
        Layout{"PvOnlyInTheOtherHive", kCurrent, "", "", kCurrent, true, kCurrent},
        Layout{"PvLeftBehindAfterUninstall", kCurrent, "", kCurrent, "", true, ""},
        Layout{"MachineTooOldUserCurrent", kOld, kOld, kCurrent, kCurrent, true, kCurrent},
        Layout{"TooOld", "", "", kOld, kOld, true, ""},
        Layout{"ClientLibraryMissing", kCurrent, kCurrent, kCurrent, kCurrent, false, ""}),
    [](const testing::TestParamInfo<Layout>& p) { return std::string(p.param.name); });

TEST(WebView2Handler, AnExceptionBecomesAFailureForTheRuntime) {
    using Done = ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
    auto handler = veltrano::win::Handler<Done, HRESULT, ICoreWebView2Environment*>::make(
        [](HRESULT, ICoreWebView2Environment*) -> HRESULT { throw std::runtime_error("boom"); });
    EXPECT_EQ(handler->Invoke(S_OK, nullptr), E_FAIL);
}

}  // namespace
