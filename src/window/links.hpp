#pragma once
// The service's addresses and the community group, as the page and its guide links use them.
#include <optional>
#include <string>
#include <string_view>

namespace veltrano {

struct Links {
    std::string siteOrigin;
    std::string siteDomain;
    std::string docsOrigin;
    std::string qqGroup;
    std::string qqInvite;
};

// The address the page's guide `key` opens; none for a key the page does not use.
std::optional<std::string> guideAddress(const Links& links, std::string_view key);

}  // namespace veltrano
