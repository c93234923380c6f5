// The JSON object reader and both writers: whatever reads as an object writes back, in either form,
// to valid JSON that reads as the same members with the same values; writing again gives the same
// bytes.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "configfiles/json.hpp"

using namespace veltrano;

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
    return 0;
}
