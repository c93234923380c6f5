#include <windows.h>

#include "platform/path_text.hpp"
#include "platform/windows/utf16.hpp"

namespace veltrano {

// CompareStringOrdinal with case ignored is the rule of the file system's own name comparison.
bool samePathText(std::string_view a, std::string_view b) {
    const std::wstring wa = win::toWide(a), wb = win::toWide(b);
    return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(),
                                static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace veltrano
