// The profile folder: USERPROFILE, or the known folder when the variable is missing.
#include <shlobj.h>

#include "base/paths.hpp"
#include "platform/environment.hpp"
#include "platform/home.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {

Result<std::filesystem::path> homeFolder() {
    const std::string profile = environmentValue("USERPROFILE");
    if (!profile.empty()) return pathFromUtf8(profile);
    wchar_t* known = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known);
    std::filesystem::path out = SUCCEEDED(hr) && known != nullptr ? known : L"";
    // The path was copied into out first, as this frees the buffer it came from. A null pointer
    // does nothing.
    CoTaskMemFree(known);
    if (out.empty()) return fail("the user's profile folder is not known");
    return out;
}

// An empty path means LOCALAPPDATA is missing or empty; callers must test for it, since names
// joined to it would be relative to the current folder.
std::filesystem::path stateFolder() {
    const std::string local = environmentValue("LOCALAPPDATA");
    if (local.empty()) return {};
    return pathFromUtf8(local) / "Veltrano" / "QuickConnect";
}

}  // namespace veltrano
