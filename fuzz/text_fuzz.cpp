// The small readers of outside text: RFC 3339 times, the key form test and version comparison.
// None may crash; each keeps its own invariants.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/patterns.hpp"
#include "gateway/key_checks.hpp"
#include "gateway/rfc3339.hpp"

using namespace veltrano;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)parseRFC3339(text);

    // A key that passes is its own trimmed form, and passes again.
    if (auto key = validateKey(text)) {
        if (!apiKeyPattern().matches(*key)) std::abort();
        auto again = validateKey(*key);
        if (!again || *again != *key) std::abort();
    }

    // The text split at its first line feed: never after each other both ways, never after itself.
    const auto cut = text.find('\n');
    const std::string_view a = text.substr(0, cut);
    const std::string_view b = cut == std::string_view::npos ? a : text.substr(cut + 1);
    if (versionAfter(a, b) && versionAfter(b, a)) std::abort();
    if (versionAfter(a, a)) std::abort();
    return 0;
}
