#include "platform/library_search.hpp"

namespace veltrano {

void restrictLibrarySearch() {}

}  // namespace veltrano
