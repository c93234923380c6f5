// toml++'s implementation, compiled once for the Linux build (cmake/toml.cmake says why); the
// Windows build takes it header-only.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
