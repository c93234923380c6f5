// The one file built per version, so both builds share every other object.
#include "commands.hpp"

namespace pictavo {

const char* toolVersion() {
    return IMAGE_TOOL_VERSION;
}

}  // namespace pictavo
