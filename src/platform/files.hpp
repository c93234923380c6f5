#pragma once
// File operations the guarded writers need, with the OS's own error texts. Nothing here follows a
// symbolic link at the final path component.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace veltrano {

struct FileEntry {
    bool exists = false;
    bool regular = false;  // a plain file: no link, folder, pipe, socket or device
    std::uint64_t size = 0;
};

// The entry itself, links not followed. Only "nothing there" gives exists == false without error.
[[nodiscard]] Result<FileEntry> examineEntry(const std::filesystem::path& path);

// The whole content of a regular file. An entry that is no longer a plain file when opened (a
// link, folder or pipe swapped in) fails with errIrregularFile; one that grew past `limit` bytes
// while being read fails with errFileTooLarge; other failures are the OS's.
[[nodiscard]] Result<std::string> readRegularFile(const std::filesystem::path& path,
                                                  std::uint64_t limit);

// The two fixed refusals of readRegularFile, told apart by identity.
const Error& errIrregularFile();
const Error& errFileTooLarge();

// Creates the folder and its missing parents, owner-only.
[[nodiscard]] Status makePrivateFolders(const std::filesystem::path& folder);

// A file created new under a name that did not exist, `prefix` + random digits + `suffix`, in
// `folder`. It is closed when the owner goes; its name stays until removed.
class NewFile {
  public:
    [[nodiscard]] static Result<NewFile> create(const std::filesystem::path& folder,
                                                std::string_view prefix, std::string_view suffix);
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&&) = delete;
    NewFile(const NewFile&) = delete;
    ~NewFile();

    const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] Status write(std::string_view bytes);
    // Puts what was written on stable storage.
    [[nodiscard]] Status flush();
    [[nodiscard]] Status close();

  private:
    struct Native;
    NewFile(std::unique_ptr<Native> native, std::filesystem::path path);
    std::unique_ptr<Native> native_;
    std::filesystem::path path_;
};

// A second name for the file at `target`, in its folder, `prefix` + random digits + `suffix`: the
// same bytes, made without copying one, and on stable storage. nullopt when the file system or the
// file refuses a second name (no hard links there, the file not ours to link); the caller copies.
[[nodiscard]] std::optional<std::filesystem::path> linkBeside(const std::filesystem::path& target,
                                                              std::string_view prefix,
                                                              std::string_view suffix);

// Whether `a` and `b` are the only two names of one plain file, links at the final component not
// followed: a write through a third name could otherwise still change it.
[[nodiscard]] bool onlyNamesOfOneFile(const std::filesystem::path& a,
                                      const std::filesystem::path& b);

// Leaves a file readable and writable by its owner alone where the OS keeps such modes; a failure
// leaves it as it was.
void makeOwnerOnlyQuietly(const std::filesystem::path& path);

// Moves `from` over `to` in one step, replacing what is there.
[[nodiscard]] Status replaceFile(const std::filesystem::path& from,
                                 const std::filesystem::path& to);

// Removes a file; a missing one is not an error.
void removeFileQuietly(const std::filesystem::path& path);
// Removes a file, reporting any failure.
[[nodiscard]] Status removeFile(const std::filesystem::path& path);

// A new owner-only folder in the user's temporary folder, `prefix` + random digits.
[[nodiscard]] Result<std::filesystem::path> makeTempFolder(std::string_view prefix);

// Writes `bytes` to `path`, creating or truncating it, owner read and write only. A link at the
// final component is not followed.
[[nodiscard]] Status writePrivateFile(const std::filesystem::path& path, std::string_view bytes);

// Removes an empty folder; a folder with something in it stays, and nothing is reported.
void removeFolderQuietly(const std::filesystem::path& path);

// Whether a regular file is there, links followed.
bool regularFileAt(const std::filesystem::path& path);
// Whether a folder is there (links followed); "no" also when it cannot be examined.
[[nodiscard]] Result<bool> folderAt(const std::filesystem::path& path);

}  // namespace veltrano
