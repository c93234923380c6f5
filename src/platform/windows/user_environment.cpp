// The user's persistent environment: HKEY_CURRENT_USER\Environment. Values are read as stored
// (no expansion), so that an expandable string can be put back as one.
#include <vector>

#include "platform/user_environment.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

// Both paths are relative to the root key that the constructor pairs them with.
constexpr const wchar_t* kUserKey = L"Environment";
constexpr const wchar_t* kMachineKey =
    L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The text of a REG_SZ or REG_EXPAND_SZ value without its terminating NULs.
std::string valueText(const std::vector<BYTE>& data) {
    // The registry counts bytes, the string counts characters: 10 bytes make 5 wchar_t, and an odd
    // last byte is dropped by the division. Stored data may end in no NUL, one or several, so the
    // loop below strips whatever is there.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
    while (!text.empty() && text.back() == L'\0') text.pop_back();
    return win::fromWide(text);
}

// The user's store; with `machine`, the machine's, which this program only reads.
class RegistryEnvironment final : public UserEnvironment {
  public:
    // `machine` picks root, path and the write ban together, so a store for the machine's hive
    // cannot be built writable.
    explicit RegistryEnvironment(bool machine)
        : root_(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER),
          key_(machine ? kMachineKey : kUserKey),
          readOnly_(machine) {}

    // A missing key and a missing value both come back as a default EnvValue, not as an error;
    // errors are kept for a registry that could not be read.
    Result<EnvValue> read(const std::string& name) override {
        win::RegistryKey key;
        LSTATUS rc = RegOpenKeyExW(root_, key_, 0, KEY_QUERY_VALUE, key.out());
        if (rc == ERROR_FILE_NOT_FOUND) return EnvValue{};
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("open Environment", rc));
        const std::wstring wname = win::toWide(name);
        DWORD type = 0, size = 0;
        // The first pass has no buffer and only learns the size. For "C:\a", 4 characters and a
        // NUL, `size` becomes 10, the buffer grows to 10 and the second pass fills it. If the
        // value grows in between, ERROR_MORE_DATA brings the new size and the loop goes round
        // again. An empty value of 0 bytes is finished on the first pass.
        for (std::vector<BYTE> data;;) {
            rc = RegQueryValueExW(key.get(), wname.c_str(), nullptr, &type,
                                  data.empty() ? nullptr : data.data(), &size);
            if (rc == ERROR_FILE_NOT_FOUND) return EnvValue{};
            if (rc == ERROR_MORE_DATA || (rc == ERROR_SUCCESS && data.size() < size)) {
                data.resize(size);
                continue;
            }
            if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("read " + name, rc));
            // The value may have shrunk since it was measured; the cut keeps stale bytes out of
            // the text.
            data.resize(size);
            if (type == REG_SZ) return EnvValue{EnvKind::String, valueText(data)};
            if (type == REG_EXPAND_SZ) return EnvValue{EnvKind::ExpandString, valueText(data)};
            // Other registry types are reported as present but without text, so a caller can tell
            // them from a missing value.
            return EnvValue{EnvKind::Other, {}};
        }
    }

    Status write(const std::string& name, EnvKind kind, const std::string& text) override {
        if (readOnly_) return fail("the machine's environment is not changed by this program");
        win::RegistryKey key;
        // Creates the key if it is missing and opens it otherwise, unlike read() and remove(),
        // which take a missing key as an answer.
        LSTATUS rc =
            RegCreateKeyExW(root_, key_, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.out(), nullptr);
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("open Environment", rc));
        const std::wstring value = win::toWide(text);
        // Only ExpandString keeps its %NAME% references expandable; every other kind is stored as
        // plain REG_SZ.
        const DWORD type = kind == EnvKind::ExpandString ? REG_EXPAND_SZ : REG_SZ;
        // The length is in bytes and includes the terminating NUL: "ab" is (2 + 1) * 2 = 6.
        rc = RegSetValueExW(key.get(), win::toWide(name).c_str(), 0, type,
                            reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("write " + name, rc));
        return {};
    }

    Status remove(const std::string& name) override {
        if (readOnly_) return fail("the machine's environment is not changed by this program");
        win::RegistryKey key;
        LSTATUS rc = RegOpenKeyExW(root_, key_, 0, KEY_SET_VALUE, key.out());
        // Removing what is not there succeeds, whether the key or just the value is missing, so
        // remove() can be repeated.
        if (rc == ERROR_FILE_NOT_FOUND) return {};
        if (rc != ERROR_SUCCESS) return std::unexpected(win::systemError("open Environment", rc));
        rc = RegDeleteValueW(key.get(), win::toWide(name).c_str());
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
            return std::unexpected(win::systemError("remove " + name, rc));
        return {};
    }

    // WM_SETTINGCHANGE "Environment" to every top-level window, from the system folder's user32;
    // a window that hangs is given up on after a second.
    void announce() override {
        using SendTimeout = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
        HMODULE user32 = LoadLibraryExW(L"user32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        // The announcement is best effort: the registry change already stands, so a failure here
        // is not reported.
        if (user32 == nullptr) return;
        auto send = win::exportedFunction<SendTimeout>(user32, "SendMessageTimeoutW");
        DWORD_PTR result = 0;
        // The timeout of 1000 ms counts for each window in turn, so several slow windows can hold
        // this call for longer than a second.
        if (send != nullptr)
            send(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                 SMTO_ABORTIFHUNG, 1000, &result);
        // Balances the load above; `send` must not be called after this.
        FreeLibrary(user32);
    }

  private:
    // One of the predefined root keys, which need no closing.
    HKEY root_;
    const wchar_t* key_;
    bool readOnly_;
};

}  // namespace

std::shared_ptr<UserEnvironment> userEnvironment() {
    return std::make_shared<RegistryEnvironment>(false);
}

std::shared_ptr<UserEnvironment> machineEnvironment() {
    return std::make_shared<RegistryEnvironment>(true);
}

}  // namespace veltrano
