#pragma once
// The stand-in WebView2 runtime installed and registered in this Wine prefix as the real runtime
// registers itself (the updater's 32-bit view; per machine in HKLM, per user in HKCU), and its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/windows/wide.hpp"
#include "support/test_paths.hpp"

namespace standin_test {

namespace fs = std::filesystem;

inline const std::wstring kGuid = L"\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
inline const std::wstring kClients = L"SOFTWARE\\Microsoft\\EdgeUpdate\\Clients" + kGuid;
inline const std::wstring kClientState = L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState" + kGuid;

inline void setText(HKEY root, const std::wstring& path, const wchar_t* name,
                    const std::string& value) {
    veltrano::win::RegistryKey key;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_32KEY,
                              nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    const std::wstring text = veltrano::win::toWide(value);
    ASSERT_EQ(
        RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
}

// Removes every registration of the runtime, in both hives and both views.
inline void forgetRuntimes() {
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            veltrano::win::RegistryKey microsoft;
            if (RegOpenKeyExW(root, L"SOFTWARE\\Microsoft", 0, KEY_ALL_ACCESS | view,
                              microsoft.out()) == ERROR_SUCCESS)
                RegDeleteTreeW(microsoft.get(), L"EdgeUpdate");
        }
}

// `version`'s folder under `root`, with the stand-in as its client library unless `library` is
// false.
inline fs::path installRuntime(const fs::path& root, const std::string& version,
                               bool library = true) {
    const fs::path folder = root / version;
    fs::create_directories(folder / "EBWebView" / "x64");
    if (library)
        fs::copy_file(test_paths::kWebview2Standin,
                      folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll",
                      fs::copy_options::overwrite_existing);
    return folder;
}

// A current runtime installed for the user, registered while this lives.
class RegisteredRuntime {
  public:
    explicit RegisteredRuntime(const fs::path& root, const std::string& version = "131.0.2903.70") {
        forgetRuntimes();
        const fs::path folder = installRuntime(root, version);
        setText(HKEY_CURRENT_USER, kClients, L"pv", version);
        setText(HKEY_CURRENT_USER, kClientState, L"EBWebView", folder.string());
    }
    ~RegisteredRuntime() { forgetRuntimes(); }
    RegisteredRuntime(const RegisteredRuntime&) = delete;
    RegisteredRuntime& operator=(const RegisteredRuntime&) = delete;
};

inline std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The stand-in's digest of a body, to compare with what it logged.
inline std::string digest(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
    char out[17];
    std::snprintf(out, sizeof(out), "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace standin_test
