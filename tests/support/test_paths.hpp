#pragma once
// Where the tests find the source tree, the shared test data and the programs they start. The
// build writes this tree's values into a small source of their own (generated/test_paths.cpp), so
// that it is the only file naming the clone's folders and every test compiles alike in any clone.
// A test that names a path its tree does not build fails to link.
namespace veltrano::test_paths {

// Both trees.
extern const char* const kTestdata;        // ../shared/testdata
extern const char* const kNodeModules;     // the npm packages (JSONTestSuite, the clients)
extern const char* const kDebianTomlTest;  // Debian's copy of toml-test

// The Linux trees.
extern const char* const kSourceDir;
extern const char* const kBinaryDir;
extern const char* const kShutdownProbe;
extern const char* const kImageTool;
extern const char* const kIoFaults;  // the preloaded library of file system faults
extern const char* const kPwsh;

// The Windows tree (as Wine names them: Z: and the Linux path).
extern const char* const kSleeper;
extern const char* const kEchoChild;
extern const char* const kFileHolder;
extern const char* const kWebview2Standin;

}  // namespace veltrano::test_paths
