// The image tool on its own, built natively: its install layout and its commands against the
// stand-in gateway's image API, each failure with its exit code.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>

#include "gateway.hpp"
#include "platform/child.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"

using namespace veltrano;
namespace fs = std::filesystem;

namespace {

// It begins with sk-veltrano, the text that run() searches for in the output. A test key without
// that start would escape the check.
const std::string kImageKey = "sk-veltrano-image-demo";

// googletest builds a new fixture for each test, so the gateway, Codex home and working folder are
// not shared between tests.
class ImageTool : public ::testing::Test {
  protected:
    // `environment` joins the tool's own variables.
    ChildOutcome run(std::vector<std::string> args, std::optional<std::string> input = {},
                     std::vector<std::string> environment = {}) {
        environment.push_back("CODEX_HOME=" + home.path().string());
        environment.push_back("VELTRANO_API_BASE=" + gateway.origin());
        ChildCommand c{test_paths::kImageTool, std::move(args),  work.path().string(),
                       std::move(environment), std::move(input), true};
        // A tool that hangs is cut off after 60 seconds, well beyond the one-second timeout tested
        // below.
        auto outcome =
            runChild(Context(), c, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        EXPECT_TRUE(outcome.has_value());
        // If the child could not be run, the failure is already recorded and an empty outcome lets
        // the caller go on without reading a missing value.
        const ChildOutcome o = outcome.value_or(ChildOutcome{});
        // Both streams are searched on each run, so failing commands are held to this as well as
        // successful ones.
        EXPECT_EQ((o.out + o.err).find("sk-veltrano"), std::string::npos) << "the key was printed";
        return o;
    }
    // An empty name gives the tool's folder itself, which the tests use to count its entries.
    fs::path tool(const std::string& name) const {
        return home.path() / "tools" / "veltrano-pictavo-tool" / name;
    }
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // line.
    void install(const std::string& key = kImageKey) {
        ASSERT_EQ(run({"install", "--key-stdin"}, key + "\n").exitCode, 0);
    }

    standin::Server gateway;
    TempDir home, work;
};

}  // namespace

TEST_F(ImageTool, InstallWritesTheToolItsMarkersAndTheSkill) {
    install();
    // The installed program is a byte-for-byte copy of the one that ran the install.
    EXPECT_EQ(readFile(tool("veltrano-pictavo-tool.exe")), readFile(test_paths::kImageTool));
    // The number is spelled out here, so it must change together with the tool's version.
    EXPECT_EQ(readFile(tool("VERSION")), "0.9.11\n");
    EXPECT_EQ(readFile(tool("api-key")), kImageKey + "\n");
    struct stat st {};
    ASSERT_EQ(::stat(tool("api-key").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the key is for its owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string skill = readFile(home / "skills/veltrano-image/SKILL.md");
    EXPECT_TRUE(skill.starts_with("---\nname: veltrano-image\ndescription: ")) << skill;
    // The skill must name the program by its full path, closed by a quote before the arguments.
    EXPECT_NE(skill.find(tool("veltrano-pictavo-tool.exe").string() + "\" generate --prompt"),
              std::string::npos);
    EXPECT_NE(skill.find("--size"), std::string::npos);

    // A second install with another key replaces the first and leaves nothing beside it.
    install("sk-veltrano-canary-second");
    EXPECT_EQ(readFile(tool("api-key")), "sk-veltrano-canary-second\n");
    // Three entries: the program, VERSION and api-key. A staged or set-aside file would make it
    // four.
    EXPECT_EQ(std::distance(fs::directory_iterator(tool("")), fs::directory_iterator()), 3);
}

TEST_F(ImageTool, RefusedInstallsLeaveTheEarlierOneAlone) {
    // Empty input, a text without the sk- start and a very short key all give code 2, before even
    // the tools folder is made.
    for (const std::string input : {"", "not-a-key\n", "sk-short\n"})
        EXPECT_EQ(run({"install", "--key-stdin"}, input).exitCode, 2) << input;
    EXPECT_FALSE(fs::exists(home / "tools"));

    // The key's staged file cannot be written (a folder stands in its way, which stops root too):
    // the files staged before it go, and the earlier install stays whole.
    install();
    fs::create_directory(tool("api-key.installing"));
    EXPECT_EQ(run({"install", "--key-stdin"}, "sk-veltrano-canary-second\n").exitCode, 5);
    EXPECT_EQ(readFile(tool("api-key")), kImageKey + "\n");
    // Four entries are the three installed files plus the folder this test put in the way.
    EXPECT_EQ(std::distance(fs::directory_iterator(tool("")), fs::directory_iterator()), 4);

    // A missing --key-stdin and an unknown command give 1, apart from the 2 of an unacceptable
    // key.
    EXPECT_EQ(run({"install"}).exitCode, 1);
    EXPECT_EQ(run({"paint"}).exitCode, 1);
}

// A rename that fails halfway through moving the new files in puts every old file back; and what
// an earlier install moved aside (a running copy held it) never stands in a later one's way.
TEST_F(ImageTool, AFailedCommitLeavesTheEarlierInstallWhole) {
    install();
    const fs::path skill = home / "skills/veltrano-image/SKILL.md";
    // Each file gets recognisable old content, so a file put back can be told from one newly
    // installed.
    writeFile(tool("veltrano-pictavo-tool.exe"), "old program");
    writeFile(tool("VERSION"), "0.0.1\n");
    writeFile(skill, "old skill");
    // Both the plain .old name and a numbered one are taken, so moving the program aside has to
    // cope with either.
    writeFile(tool("veltrano-pictavo-tool.exe.old"), "held by a running copy");
    writeFile(tool("veltrano-pictavo-tool.exe.old-123"), "held by a running copy");
    // Renames: the program aside, the program in, VERSION aside, VERSION in (the one that fails).
    const ChildOutcome failed =
        run({"install", "--key-stdin"}, "sk-veltrano-canary-second\n",
            {std::string("LD_PRELOAD=") + test_paths::kIoFaults, "VELTRANO_FAULTS_RENAME=4",
             "ASAN_OPTIONS=verify_asan_link_order=0"});
    // The preloaded library makes the fourth rename fail, after the program has been swapped and
    // VERSION moved aside, so both need undoing. The ASAN option lets a sanitizer build start
    // although its runtime is not loaded first.
    EXPECT_EQ(failed.exitCode, 5) << failed.err;
    EXPECT_EQ(readFile(tool("veltrano-pictavo-tool.exe")), "old program");
    EXPECT_EQ(readFile(tool("VERSION")), "0.0.1\n");
    EXPECT_EQ(readFile(tool("api-key")), kImageKey + "\n");
    EXPECT_EQ(readFile(skill), "old skill");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(tool("")))
        left.push_back(entry.path().filename());
    // Directory order is unspecified, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    // The exact list shows that the staged files are gone, and the two earlier .old copies with
    // them.
    EXPECT_EQ(left, (std::vector<std::string>{"VERSION", "api-key", "veltrano-pictavo-tool.exe"}));

    install("sk-veltrano-canary-second");
    EXPECT_EQ(readFile(tool("veltrano-pictavo-tool.exe")), readFile(test_paths::kImageTool));
    EXPECT_EQ(readFile(tool("api-key")), "sk-veltrano-canary-second\n");
}

TEST_F(ImageTool, GenerateAndEditWriteRealPictures) {
    install();
    const ChildOutcome made =
        run({"generate", "--prompt", "一只猫", "--size", "2048x2048", "--out", "cat.png"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // The relative --out name is resolved against the working folder, and the full path is all
    // that standard output carries.
    EXPECT_EQ(made.out, (work / "cat.png").string() + "\n");
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file((work / "cat.png").c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(picture), 8);
    g_object_unref(picture);

    const ChildOutcome edited =
        run({"edit", "--image", "cat.png", "--prompt", "make it red", "--out", "red.png"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err;
    EXPECT_EQ(readFile(work / "red.png"), readFile(work / "cat.png"));
}

TEST_F(ImageTool, EachFailureHasItsExitCode) {
    // This must come before any install, while the home holds no key.
    EXPECT_EQ(run({"generate", "--prompt", "a cat"}).exitCode, 2) << "no saved key";
    // The key is well formed, so the install accepts it; the refusal comes when it is used, with
    // the same code as having no key.
    install("sk-veltrano-unknown-key");
    EXPECT_EQ(run({"generate", "--prompt", "a cat"}).exitCode, 2) << "key refused";
    // Puts the accepted key back, so the cases below fail for their own reasons and not for the
    // key.
    install();
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{"generate", "--prompt", "[refuse] a cat"}, 3},
        {{"generate", "--prompt", "[slow] a cat", "--timeout", "1"}, 4},
        {{"generate", "--prompt", "a cat", "--out", "missing/folder/cat.png"}, 5},
        {{"generate", "--prompt", "a cat", "--size", "big"}, 1},
        {{"generate", "--prompt", " "}, 1},
        {{"edit", "--image", "absent.png", "--prompt", "x"}, 1},
        {{"generate", "--image", "a.png", "--prompt", "x"}, 1},
    };
    for (const Case& c : cases) {
        const ChildOutcome o = run(c.args);
        // The third argument labels the case, so each row needs at least three.
        EXPECT_EQ(o.exitCode, c.code) << c.args[2] << ": " << o.err;
        EXPECT_TRUE(o.err.starts_with("veltrano-pictavo-tool: ")) << o.err;
    }
    EXPECT_FALSE(fs::exists(work / "cat.png"));
}
