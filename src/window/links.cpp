/*
 * Turns a short guide key from the page into a full address, so the page picks among fixed
 * destinations and never supplies one itself.
 */
#include "window/links.hpp"

#include <map>

namespace veltrano {

std::optional<std::string> guideAddress(const Links& links, std::string_view key) {
    // The transparent std::less<> lets find() take the string_view directly.
    const std::map<std::string, std::string, std::less<>> guides = {
        {"site", links.siteOrigin},
        {"keys", links.siteOrigin + "/keys"},
        {"help", links.docsOrigin + "/quick-connect"},
        {"locale", links.docsOrigin + "/codex-chinese"},
        {"models", links.docsOrigin + "/codex-models"},
        {"images", links.docsOrigin + "/image-video-group-image"},
        {"qq", links.qqInvite},
    };
    auto it = guides.find(key);
    if (it == guides.end()) return std::nullopt;
    return it->second;
}

}  // namespace veltrano
