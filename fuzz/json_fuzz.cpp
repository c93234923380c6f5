// The JSON object reader and both writers: whatever reads as an object writes back, in either form,
// to valid JSON that reads as the same members with the same values; writing again gives the same
// bytes. Setting members gives the same bytes whether the document is spliced or rewritten.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "configfiles/json.hpp"

using namespace veltrano;

namespace {
std::string rewritten(const JsonObject& object, const JsonMap& changes, JsonLayout layout) {
    JsonMap doc = toNodes(object);
    for (const auto& [name, value] : changes) doc[name] = value;
    return layout == JsonLayout::indented ? writeIndented(doc) : writeCompact(doc);
}

void spliceMatchesRewrite(std::string_view bytes, const JsonObject& object) {
    JsonMap changes{{"m", nlohmann::json(1)}};
    if (!object.empty()) changes.emplace(object.begin()->first, nlohmann::json::array());
    for (const JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
        const std::string own = rewritten(object, {}, layout);
        for (const std::string_view doc : {bytes, std::string_view(own)}) {
            auto set = withMembers(doc, changes, layout);
            if (!set || *set != rewritten(object, changes, layout)) std::abort();
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto object = jsonObject(bytes);
    if (!object) return 0;
    for (const std::string& out :
         {writeCompact(toNodes(*object)), writeIndented(toNodes(*object))}) {
        auto again = jsonObject(out);
        if (!again || again->size() != object->size()) std::abort();
        for (const auto& [name, raw] : *object) {
            auto other = again->find(name);
            if (other == again->end()) std::abort();
            if (nlohmann::json::parse(raw.text) != nlohmann::json::parse(other->second.text))
                std::abort();
        }
        if (writeCompact(toNodes(*again)) != writeCompact(toNodes(*object))) std::abort();
    }
    spliceMatchesRewrite(bytes, *object);
    return 0;
}
