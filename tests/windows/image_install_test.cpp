// The carried image tool installed through the Windows child runner: the artefact that ships, run
// the way the program runs it on Windows.
#include <gtest/gtest.h>

#include "packages/embedded.hpp"
#include "support/temp_dir.hpp"
#include "tools/install.hpp"
#include "tools/release.hpp"
#include "tools/status.hpp"

using namespace veltrano;

TEST(WindowsImageInstall, CarriedToolInstallsIntoACodexHomeWithSpaces) {
    auto bundle = readToolBundle(embeddedPackageFile);
    ASSERT_TRUE(bundle) << bundle.error().text();
    auto bytes = bundle->imageBytes();
    ASSERT_TRUE(bytes) << bytes.error().text();
    TempDir dir;
    const auto home = dir.path() / "codex 主目录";
    ASSERT_TRUE(installImagePackage(Context(), home.string(), *bytes, "sk-veltrano-image-demo"));
    auto status = localToolStatus(home, "image", *bundle);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->Installed);
    EXPECT_EQ(status->InstalledVersion, bundle->Image.Version);
    EXPECT_EQ(readFile(imageToolFolder(home) / "api-key"), "sk-veltrano-image-demo\n");
    EXPECT_TRUE(std::filesystem::exists(home / "skills" / "veltrano-image" / "SKILL.md"));

    // A malformed key makes the tool fail, and the runner says so in the user's words.
    auto refused = installImagePackage(Context(), home.string(), *bytes, "not-a-key");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "生图技能未能安装。请检查 Codex "
              "配置目录是否可写、旧工具是否在运行，以及画图密钥是否完整。");
}
