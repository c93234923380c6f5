// The saved key's hook in login shells' start files: the marked block, the files we leave alone,
// and text we check before changing it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text.hpp"
#include "codex/login_shells.hpp"
#include "support/temp_dir.hpp"

using namespace veltrano;

namespace {

std::string slurp(const std::filesystem::path& p) {
    // Binary mode keeps line endings as they are, since the tests compare exact bytes.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put(const std::filesystem::path& p, const std::string& text) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the next line runs.
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

TEST(ShellBlock, AddedOnceAndReplacedInPlace) {
    // The text lacks a final newline, so one is added, then a blank line, then the block.
    const std::string first = withShellBlock("export A=1", "hook one\n");
    EXPECT_TRUE(first.starts_with("export A=1\n\n# >>> ")) << first;
    EXPECT_TRUE(first.ends_with("hook one\n# <<< Veltrano 接入助手 <<<\n")) << first;
    // Applying the same hook twice must change nothing, or the file would grow each time.
    EXPECT_EQ(withShellBlock(first, "hook one\n"), first);

    // An older block is replaced where it stands; what follows it stays.
    const std::string changed = withShellBlock(first + "export B=2\n", "hook two\n");
    EXPECT_EQ(changed, withShellBlock("export A=1", "hook two\n") + "export B=2\n");
    // An empty file gets the block at its very start, with no blank line ahead of it.
    EXPECT_EQ(withShellBlock("", "h\n").find("# >>> "), 0u);
}

TEST(ShellBlock, StartFilesWeMayNotChangeAreNamedAndLeft) {
    TempDir home;
    // A symbolic link, a file in Latin-1, and a file whose folder does not exist yet.
    const auto linked = home / ".bash_profile", latin = home / ".zprofile",
               fresh = home / "conf.d" / "veltrano.fish";
    put(home / "elsewhere", "# someone's\n");
    std::filesystem::create_symlink(home / "elsewhere", linked);
    put(latin, "# caf\xE9\n");
    const std::vector<LoginShell> shells = {{"bash", "/bin/bash", linked, "hook\n"},
                                            {"zsh", "/bin/zsh", latin, "hook\n"},
                                            {"fish", "/bin/fish", fresh, "hook\n"}};
    // Shells that cannot be hooked do not stop the rest: fish comes last in the list and is still
    // written.
    const std::string notes = hookLoginShells(shells, saveConfig);

    EXPECT_NE(notes.find("bash 的启动文件 " + linked.string()), std::string::npos) << notes;
    EXPECT_NE(notes.find("不是普通文件"), std::string::npos) << notes;
    EXPECT_NE(notes.find("zsh 的启动文件 " + latin.string() + "（它不是 UTF-8 文本）"),
              std::string::npos)
        << notes;
    // The notes speak of the files left alone, so a shell that was hooked is not mentioned.
    EXPECT_EQ(notes.find("fish"), std::string::npos) << notes;
    // The link must not be followed: its target keeps its text.
    EXPECT_EQ(slurp(home / "elsewhere"), "# someone's\n");
    EXPECT_EQ(slurp(latin), "# caf\xE9\n");
    EXPECT_EQ(slurp(fresh), withShellBlock("", "hook\n"));
}

TEST(Utf8, WellFormedOnly) {
    // The emoji is a valid sequence of four bytes; the refused rows are wrong by their bytes,
    // their range or their length.
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"接入助手", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xE9", false},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE6\x8E", false},          // cut short
    };
    for (const auto& c : cases) EXPECT_EQ(isUtf8(c.text), c.ok) << c.text;
}
