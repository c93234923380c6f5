// The Codex connection edit: a document that reads is either refused with a sentence or edited
// into a document that reads again and keeps every value it did not mean to change, type included.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codex/config.hpp"
#include "codex/toml_write.hpp"

using namespace veltrano;

namespace {

// The keys the connection edit sets or replaces.
bool ours(std::string_view key) {
    return key == "model" || key == "model_provider" || key == "model_reasoning_effort" ||
           key == "model_providers" || key == "model_catalog_json" || key == "profile";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto doc = parseTOML(bytes);
    if (!doc) return 0;
    auto written = writeTOML(*doc);
    if (!written) return 0;
    auto again = parseTOML(*written);
    if (!again || *again != *doc) std::abort();

    auto edited = codexConfig(bytes, "https://api.test/v1");
    if (!edited) return 0;
    auto after = parseTOML(*edited);
    if (!after) std::abort();
    for (const auto& [key, value] : *doc) {
        if (ours(key.str())) continue;
        const toml::node* kept = after->get(key.str());
        if (kept == nullptr || kept->type() != value.type()) std::abort();
        if (value.is_table() && *value.as_table() != *kept->as_table()) std::abort();
    }
    return 0;
}
