// WSL's own record of the user's distributions: HKCU\...\Lxss, one subkey a distribution (named by
// its GUID), with the default's GUID in the root's DefaultDistribution.
#include <array>

#include "platform/windows/wide.hpp"
#include "platform/wsl.hpp"

namespace veltrano {
namespace {

const wchar_t* const kLxss = L"Software\\Microsoft\\Windows\\CurrentVersion\\Lxss";

std::optional<std::wstring> stringValue(HKEY key, const wchar_t* name) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    text.resize(wcsnlen(text.c_str(), size / sizeof(wchar_t)));
    return text;
}

std::optional<std::uint32_t> numberValue(HKEY key, const wchar_t* name) {
    DWORD type = 0, value = 0, size = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

// One distribution's subkey; nullopt when it names none.
std::optional<WslRecord> recordOf(HKEY root, const std::wstring& guid,
                                  const std::optional<std::wstring>& chosen) {
    win::RegistryKey sub;
    if (RegOpenKeyExW(root, guid.c_str(), 0, KEY_QUERY_VALUE, sub.out()) != ERROR_SUCCESS)
        return std::nullopt;
    auto name = stringValue(sub.get(), L"DistributionName");
    if (!name || name->empty()) return std::nullopt;
    WslRecord r;
    r.name = win::fromWide(*name);
    r.version = numberValue(sub.get(), L"Version").value_or(1);
    r.state = numberValue(sub.get(), L"State").value_or(1);
    r.defaultUid = numberValue(sub.get(), L"DefaultUid");
    r.isDefault =
        chosen && CompareStringOrdinal(chosen->c_str(), -1, guid.c_str(), -1, TRUE) == CSTR_EQUAL;
    return r;
}

}  // namespace

Result<std::vector<WslRecord>> wslRecords() {
    win::RegistryKey root;
    LSTATUS rc = RegOpenKeyExW(HKEY_CURRENT_USER, kLxss, 0,
                               KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, root.out());
    std::vector<WslRecord> out;
    if (rc == ERROR_FILE_NOT_FOUND) return out;
    if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("open Lxss", rc));
    const auto chosen = stringValue(root.get(), L"DefaultDistribution");
    std::array<wchar_t, 256> guid{};
    for (DWORD i = 0;; ++i) {
        DWORD length = guid.size();
        rc = RegEnumKeyExW(root.get(), i, guid.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc == ERROR_MORE_DATA) continue;  // no GUID is this long
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("read Lxss", rc));
        if (auto r = recordOf(root.get(), std::wstring(guid.data(), length), chosen))
            out.push_back(std::move(*r));
    }
    return out;
}

std::string wslProgram() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return {};
    std::wstring path = std::wstring(buffer, n) + L"\\wsl.exe";
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return {};
    return win::fromWide(path);
}

bool wslEnvironmentShared() {
    return true;
}

}  // namespace veltrano
