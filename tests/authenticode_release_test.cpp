// The release scripts with a publisher certificate made for the run: the program and the image
// tool come out Authenticode-signed and osslsigncode accepts them, the signed bytes are what the
// manifests describe, the signature taken off again gives the second build, and every doubtful
// password or certificate stops the release before anything is written.
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/base64.hpp"
#include "platform/sha256.hpp"
#include "platform/signature.hpp"
#include "signing.hpp"
#include "signing/release_signature.hpp"
#include "support/temp_dir.hpp"
#include "support/test_paths.hpp"
#include "tools/release.hpp"
#include "update/release.hpp"

namespace veltrano {
namespace {

namespace fs = std::filesystem;

// The parentheses run the command in a subshell so that the redirection covers a whole "a && b"
// chain, not just its last part. Output is thrown away; a failure shows as false alone.
bool sh(const std::string& command) {
    return std::system(("( " + command + " ) >/dev/null 2>&1").c_str()) == 0;
}
// Single quotes keep spaces and shell characters in a path literal. The path itself must not
// contain a single quote.
std::string quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A release key, a code-signing certificate whose password is in a file, and real Windows
// programs to sign (the cross-built image tool).
class Publisher : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests can rely on the key,
    // certificate, password and tool being there.
    void SetUp() override {
        key = standin::newSigningKey();
        point = standin::publicPoint(key);
        writeFile(dir / "key.pem", key);
        writeFile(dir / "password", "pass-" + std::to_string(std::rand()) + "\n");
        // The commands run inside the temporary folder, so the file names in them are relative.
        // The certificate is self-signed, which lets verified() use it as its own authority, and
        // is marked for code signing.
        ASSERT_TRUE(sh("cd " + quoted(dir.path()) +
                       " && openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Test "
                       "publisher' -addext extendedKeyUsage=codeSigning -keyout cert.key -out "
                       "cert.pem && openssl pkcs12 -export -in cert.pem -inkey cert.key -out "
                       "cert.p12 -passout file:password"));
        // The plain tree cross-builds it; the other trees take it from there.
        tool = readFile(fs::path(test_paths::kSourceDir) /
                        "build/imagetool-windows/veltrano-pictavo-tool.exe");
        ASSERT_TRUE(looksLikeEXE(tool));
    }

    // `bytes` as a program trusting the release key: the point at its end, and the header's
    // checksum what a linker writes for that (a sign and unsign round does it), as a real build
    // has.
    std::string trusting(const std::string& bytes) {
        writeFile(dir / "raw.exe", bytes + point);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns one.
        EXPECT_TRUE(sh("cd " + quoted(dir.path()) +
                       " && osslsigncode sign -pkcs12 cert.p12 -readpass password -in raw.exe -out "
                       "raw-signed.exe && osslsigncode remove-signature -in raw-signed.exe -out "
                       "raw-clean.exe"));
        // The result carries no signature, but ends with the 88 base64 characters of the public
        // point as they came through the round.
        return readFile(dir / "raw-clean.exe");
    }
    // The run's own certificate is the trusted authority, so a file signed with some other
    // certificate does not pass.
    bool verified(const fs::path& file) {
        return sh("osslsigncode verify -in " + quoted(file) + " -CAfile " +
                  quoted(dir / "cert.pem"));
    }
    std::string unsignedBytes(const fs::path& file) {
        EXPECT_TRUE(sh("osslsigncode remove-signature -in " + quoted(file) + " -out " +
                       quoted(dir / "unsigned.exe")));
        return readFile(dir / "unsigned.exe");
    }

    // Must stay above `withCertificate`: members are initialised in the order of declaration, and
    // that one builds its paths from `dir`.
    TempDir dir;
    std::string key, point, tool;
    // Holds paths and no contents, so it can be put together before SetUp has written the files.
    const std::string withCertificate = " --authenticode '" + (dir / "cert.p12").string() +
                                        "' --authenticode-password-file '" +
                                        (dir / "password").string() + "'";
};

// Signing changes the file, so the order of steps in the release script matters: a digest taken
// first would describe bytes that are never published. The test compares the manifest with the
// published file, and that file without its signature with the input.
TEST_F(Publisher, ReleaseSignsTheProgramBeforeItsDigestIsTaken) {
    const std::string program = trusting(tool);
    const std::string name = "veltrano-quick-connect-1.6.0-windows-x64.exe";
    writeFile(dir / name, program);
    // The same bytes under a second name play the part of an independent second build.
    writeFile(dir / "second.exe", program);
    const auto release = [&](const std::string& site, const std::string& options,
                             const std::string& env = "") {
        // `env` stands before "bash" as a variable assignment, so the password is set for that one
        // command and does not leak into later runs.
        return sh(env + " bash " + test_paths::kSourceDir + "/scripts/release.sh --sign " +
                  quoted(dir / "key.pem") + " --reference " + quoted(dir / "second.exe") + " " +
                  quoted(dir / name) + " " + quoted(dir / site) + options);
    };

    ASSERT_TRUE(release("site", withCertificate));
    const fs::path published = dir / "site/download/quick-connect" / name;
    const std::string text =
        readFile(dir / "site/download/veltrano-quick-connect-windows-x64.json");
    const auto manifest = parseUpdateManifest(text);
    ASSERT_TRUE(manifest) << text;
    EXPECT_TRUE(verified(published));
    // The bytes must differ from the input, or the digest check below would also hold for a
    // program that was never signed.
    EXPECT_NE(readFile(published), program);
    EXPECT_EQ(manifest->SHA256, sha256Hex(readFile(published)));
    // Taking the signature off must give back the input byte for byte; this is what lets a second,
    // unsigned build confirm a signed release.
    EXPECT_EQ(unsignedBytes(published), program);
    // The signature is checked over the manifest's exact text, with the public point decoded from
    // base64.
    EXPECT_TRUE(p256SignatureHolds(
        *base64Decode(point), text,
        signatureBytes(
            readFile(dir / "site/download/veltrano-quick-connect-windows-x64.json.sig"))));

    // The password may come from the environment instead.
    std::string password = readFile(dir / "password");
    // Drops the line break that ends the password file, since the variable has to hold the bare
    // password.
    password.pop_back();
    // A folder of its own, so that files left by the first release cannot make this one look
    // successful.
    ASSERT_TRUE(release("site-env", " --authenticode " + quoted(dir / "cert.p12"),
                        "VELTRANO_AUTHENTICODE_PASSWORD='" + password + "'"));
    EXPECT_TRUE(verified(dir / "site-env/download/quick-connect" / name));

    const std::string cert = " --authenticode " + quoted(dir / "cert.p12");
    writeFile(dir / "wrong", "wrong\n");
    // Each row spoils the certificate options in one way, while the program, its reference and the
    // release key stay good. The refusal can then be put down to the reason named in `why`.
    const struct {
        std::string why, options, env;
    } refused[] = {
        {"no password", cert, ""},
        {"a wrong password", cert + " --authenticode-password-file " + quoted(dir / "wrong"), ""},
        {"a password as an argument", cert + " --authenticode-password " + password, ""},
        {"no certificate", " --authenticode " + quoted(dir / "none.p12"),
         "VELTRANO_AUTHENTICODE_PASSWORD=" + password},
        {"a time stamp that is no address", withCertificate + " --timestamp 'not an address'", ""},
        {"a time stamp server that does not answer",
         withCertificate + " --timestamp http://127.0.0.1:9/", ""},
        {"a password file without a certificate",
         " --authenticode-password-file " + quoted(dir / "password"), ""},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(release("refused", c.options, c.env)) << c.why;
        // No row may create the target folder, so one name serves for the whole table: whatever a
        // failed release left behind would show up here.
        EXPECT_FALSE(fs::exists(dir / "refused")) << c.why;
    }
}

TEST_F(Publisher, ToolReleaseWritesASignedManifestForASignedTool) {
    const std::string name = "veltrano-pictavo-tool-v0.9.13-windows-amd64.exe";
    // File and reference are given separately, so that a row can spoil one of them or both alike.
    const auto release = [&](const std::string& file, const std::string& bytes,
                             const std::string& options, const std::string& second) {
        writeFile(dir / file, bytes);
        writeFile(dir / "second.exe", second);
        return sh(std::string("bash ") + test_paths::kSourceDir + "/scripts/release-tool.sh" +
                  options + " --reference " + quoted(dir / "second.exe") + " " +
                  quoted(dir / file) + " " + quoted(dir / "site"));
    };
    const std::string sign = " --sign " + quoted(dir / "key.pem");

    // The tool serves as its own reference, although the published file is signed and differs from
    // it.
    ASSERT_TRUE(release(name, tool, sign + withCertificate, tool));
    const fs::path folder = dir / "site/install/veltrano-pictavo-tool";
    const std::string text = readFile(folder / "latest.json");
    const auto manifest = parseImageManifest(text);
    ASSERT_TRUE(manifest) << text;
    // The version is not passed as an option; it is the 0.9.13 in the file name.
    EXPECT_EQ(manifest->Version, "0.9.13");
    EXPECT_EQ(manifest->Path, imageReleasePath("0.9.13"));
    const fs::path published = folder / manifest->Path;
    EXPECT_TRUE(releaseMatches(*manifest, readFile(published)));
    EXPECT_TRUE(verified(published));
    // The tool was not put through trusting(), so it must survive signing and unsigning unchanged
    // just as the build left it.
    EXPECT_EQ(unsignedBytes(published), tool);
    EXPECT_TRUE(p256SignatureHolds(*base64Decode(point), text,
                                   signatureBytes(readFile(folder / "latest.json.sig"))));

    // Without a certificate the tool goes out as built; the same rules as the program's release.
    fs::remove_all(dir / "site");
    ASSERT_TRUE(release(name, tool, sign, tool));
    EXPECT_EQ(readFile(dir / "site/install/veltrano-pictavo-tool" / imageReleasePath("0.9.13")),
              tool);
    // The folder has to be gone before the table starts, or the check that nothing was written
    // would find the earlier release.
    fs::remove_all(dir / "site");
    // In the "no MZ" and "too small" rows the reference is spoiled in the same way as the file.
    // The two still agree, so the refusal must come from the check of the program itself and not
    // from the comparison.
    const struct {
        std::string why, file, bytes, options, second;
    } refused[] = {
        {"no release key", name, tool, withCertificate, tool},
        {"does not reproduce", name, tool, sign, tool + "x"},
        {"misnamed", "image-tool.exe", tool, sign, tool},
        {"no MZ", name, "ZM" + tool.substr(2), sign, "ZM" + tool.substr(2)},
        {"too small", name, "MZ", sign, "MZ"},
        {"a password as an argument", name, tool, sign + withCertificate + " --password x", tool},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(release(c.file, c.bytes, c.options, c.second)) << c.why;
        EXPECT_FALSE(fs::exists(dir / "site")) << c.why;
    }
}

}  // namespace
}  // namespace veltrano
