// Claude Desktop's package (the per-user package query) and its policy key in the registry.
#include <vector>

#include "base/paths.hpp"
#include "platform/claude_policy.hpp"
#include "platform/environment.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

class RegistryPolicies final : public PolicyStore {
  public:
    // Lists the names only and reads no value's data. A missing key gives an empty optional, which
    // is a success and differs from a key without values, which gives an empty list.
    Result<std::optional<std::vector<std::string>>> valueNames(PolicyHive hive,
                                                               const std::string& key) override {
        win::RegistryKey k;
        // KEY_WOW64_64KEY selects the 64-bit view of the registry, so a 32-bit build reads the
        // same key as a 64-bit one.
        LSTATUS rc =
            RegOpenKeyExW(hive == PolicyHive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER,
                          win::toWide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, k.out());
        if (rc == ERROR_FILE_NOT_FOUND) return std::optional<std::vector<std::string>>();
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("open " + key, rc));
        DWORD count = 0, longest = 0;
        rc = RegQueryInfoKeyW(k.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                              &longest, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("read " + key, rc));
        std::vector<std::string> names;
        // The longest length leaves out the terminating NUL, but RegEnumValueW needs room for it:
        // 11 characters need a buffer of 12.
        std::wstring name(longest + 1, L'\0');
        for (DWORD i = 0;; ++i) {
            // Set again for each call, because RegEnumValueW takes the buffer size here and
            // overwrites it with the length of the name.
            DWORD length = static_cast<DWORD>(name.size());
            rc =
                RegEnumValueW(k.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc == ERROR_MORE_DATA) {  // a value added since the count: grow and ask again
                name.resize(name.size() * 2 + 256);
                // Cancels the loop's increment so that the same index is asked again. At index 0
                // the unsigned value wraps round and the increment brings it back to 0. A buffer
                // of 12 has grown to 280 by then.
                --i;
                continue;
            }
            if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("read " + key, rc));
            names.push_back(win::fromWide(std::wstring_view(name.data(), length)));
        }
        return std::optional<std::vector<std::string>>(std::move(names));
    }
};

}  // namespace

// Looked up at run time: the function exists only from Windows 8 on.
bool hasPackageFamily(std::string_view family) {
    using Query = LONG(WINAPI*)(PCWSTR, UINT32*, PWSTR*, UINT32*, WCHAR*);
    HMODULE kernel = LoadLibraryExW(L"kernel32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (kernel == nullptr) return false;
    auto query = win::exportedFunction<Query>(kernel, "GetPackagesByPackageFamily");
    bool found = false;
    if (query != nullptr) {
        UINT32 count = 0, length = 0;
        // Asks only for the count, with no buffer. Installed packages then show as
        // ERROR_INSUFFICIENT_BUFFER, while plain success means that there are none.
        const LONG rc = query(win::toWide(family).c_str(), &count, nullptr, &length, nullptr);
        found = rc == ERROR_INSUFFICIENT_BUFFER && count > 0;
    }
    // Gives back the reference taken above, only after the last use of `query`, which points into
    // the library.
    FreeLibrary(kernel);
    return found;
}

std::shared_ptr<PolicyStore> policyStore() {
    return std::make_shared<RegistryPolicies>();
}

std::filesystem::path claudeManagedSettingsPath() {
    const std::string data = environmentValue("ProgramData");
    // Falls back to the usual folder when the variable is empty. With D:\Data the result is
    // D:\Data\ClaudeCode\managed-settings.json; whether the file exists is not checked here.
    const std::filesystem::path root =
        data.empty() ? std::filesystem::path(L"C:\\ProgramData") : pathFromUtf8(data);
    return root / "ClaudeCode" / "managed-settings.json";
}

}  // namespace veltrano
