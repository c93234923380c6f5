// The one translation unit that holds toml++'s implementation in the fuzz tree.
#define TOML_IMPLEMENTATION
#include <toml++/toml.h>
