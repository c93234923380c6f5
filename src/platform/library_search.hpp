#pragma once
// Where the program's libraries come from. On Windows a DLL that is not one of the system's
// KnownDLLs is looked for in the program's own folder first; the program and its saved updates
// live in the Downloads folder, where any site can drop a file, so such a DLL would run inside it.

namespace veltrano {

// First thing at start-up, before any library loads on demand: from here on, DLLs load from the
// system folder alone. Nothing to do on Linux, where the loader never looks beside the program.
void restrictLibrarySearch();

}  // namespace veltrano
