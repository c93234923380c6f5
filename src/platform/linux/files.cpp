#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "platform/files.hpp"
#include "platform/linux/fd.hpp"

namespace veltrano {
namespace {

// The code is passed in by value, so nothing called while the message is built can change which
// error is reported.
Error osError(const char* op, const std::filesystem::path& path, int code) {
    return Error(std::string(op) + " " + path.string() + ": " + std::strerror(code))
        .as(errLocalFile());
}

// Opens a regular file (never through a link) without waiting: a FIFO or a device that another
// program put at the name would block an open, or a read, for ever. -1 with errno (EINVAL for an
// entry that is no regular file) otherwise.
Fd openRegular(const std::filesystem::path& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600));
    struct stat st {};
    if (fd.get() < 0) return fd;
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return Fd();
    }
    return fd;
}

// One generator per thread, so no lock is needed. The result is at most ten digits, unpadded, and
// may repeat: callers have to create the name exclusively.
std::string randomDigits() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return std::to_string(gen() % 10'000'000'000ULL);
}

}  // namespace

// Looks at the entry itself: a symbolic link is reported as present but not regular, whatever it
// points to. A missing entry is a default FileEntry, not an error.
Result<FileEntry> examineEntry(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FileEntry{};
        return std::unexpected(osError("lstat", path, errno));
    }
    return FileEntry{true, S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t limit) {
    // O_NONBLOCK keeps a pipe swapped in after the examination from blocking the open.
    Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0 && errno == ELOOP) return std::unexpected(errIrregularFile());  // a link
    if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(osError("stat", path, errno));
    // Checked on the open descriptor, so the answer holds for the very file that is read below,
    // even if the path is given to another one meanwhile.
    if (!S_ISREG(st.st_mode)) return std::unexpected(errIrregularFile());
    // Read straight into a string sized by the examination, one byte over to see the end; a file
    // that grows meanwhile still reads whole, up to the limit. The string's new bytes are not
    // zeroed first: the reads fill them.
    std::size_t want = static_cast<std::size_t>(
                           std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit)) +
                       1;
    std::string bytes;
    // With a limit of 100, a 40-byte file gets room for 41: the read after byte 40 returns 0 and
    // ends it. If it has grown past 41, the next round makes room for 82, then 101. A 500-byte
    // file starts at 101, fills it and is refused as too large.
    for (;;) {
        int error = 0;
        bool ended = false;
        const std::size_t kept = bytes.size();
        bytes.resize_and_overwrite(want, [&](char* data, std::size_t size) {
            // The string keeps its earlier bytes when it is enlarged, so reading goes on behind
            // them.
            std::size_t used = kept;
            while (used < size) {
                const ssize_t n = ::read(fd.get(), data + used, size - used);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    error = n < 0 ? errno : 0;
                    ended = true;
                    break;
                }
                used += static_cast<std::size_t>(n);
            }
            return used;
        });
        // Tested before the end, because a failed read also sets ended and would otherwise pass
        // for a complete file.
        if (error != 0) return std::unexpected(osError("read", path, error));
        if (bytes.size() > limit) return std::unexpected(errFileTooLarge());
        if (ended) return bytes;
        want = static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, 2 * want));
    }
}

// Creates the missing folders from the top down with mode 0700; folders already there keep the
// mode they have.
Status makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    for (const auto& part : folder) {
        at /= part;
        if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return std::unexpected(osError("mkdir", at, errno));
    }
    // EEXIST is also what mkdir gives for a plain file or a dangling link, so the last part still
    // has to prove to be a folder. A link to a folder is accepted.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return std::unexpected(osError("stat", folder, errno));
    if (!S_ISDIR(st.st_mode)) return std::unexpected(osError("mkdir", folder, ENOTDIR));
    return {};
}

// Closes the descriptor if close() was not called; the file itself stays on disk.
struct NewFile::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    int fd;
};

NewFile::NewFile(std::unique_ptr<Native> native, std::filesystem::path path)
    : native_(std::move(native)), path_(std::move(path)) {}
// Defaulted here because destroying the unique_ptr needs the complete Native. A moved-from NewFile
// has no Native and must not be written, flushed or closed.
NewFile::NewFile(NewFile&& other) noexcept = default;
NewFile::~NewFile() = default;

Result<NewFile> NewFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix) {
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::filesystem::path path =
            folder / (std::string(prefix) + randomDigits() + std::string(suffix));
        // O_EXCL makes the open fail with EEXIST if the name is taken, even by a link, so an
        // existing file is never opened or truncated. Other errors would not go away with a new
        // name and end the loop.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return NewFile(std::make_unique<Native>(fd), std::move(path));
        if (errno != EEXIST) return std::unexpected(osError("open", path, errno));
    }
    return std::unexpected(osError("open", folder / (std::string(prefix) + "*"), EEXIST));
}

Status NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(native_->fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(osError("write", path_, errno));
        // A write may take only part of the bytes; the rest goes out in the next round.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Returns once the system reports the file's data as on disk; a write alone may leave it in
// memory.
Status NewFile::flush() {
    if (::fsync(native_->fd) != 0) return std::unexpected(osError("fsync", path_, errno));
    return {};
}

Status NewFile::close() {
    const int fd = native_->fd;
    // Forgotten before the call, because Linux releases the descriptor even when close reports an
    // error. A second close from the destructor could hit a number already reused by another
    // thread.
    native_->fd = -1;
    if (::close(fd) != 0) return std::unexpected(osError("close", path_, errno));
    return {};
}

// A rename swaps the name in one step: others see the old file or the new one, never a gap. Both
// paths must be on the same file system.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()) != 0) {
        return std::unexpected(
            Error("rename " + from.string() + " " + to.string() + ": " + std::strerror(errno)));
    }
    return {};
}

std::optional<std::filesystem::path> linkBeside(const std::filesystem::path& target,
                                                std::string_view prefix, std::string_view suffix) {
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::filesystem::path name =
            folder / (std::string(prefix) + randomDigits() + std::string(suffix));
        if (::linkat(AT_FDCWD, target.c_str(), AT_FDCWD, name.c_str(), 0) != 0) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        // Another program may have written the file without a sync; the bytes are cheap to put on
        // disk when they already are. What another program put there may be no file at all.
        Fd fd = openRegular(name, O_RDONLY);
        if (fd.get() >= 0 && ::fsync(fd.get()) == 0) return name;
        ::unlink(name.c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

// True when both names lead to the same inode and its link count is exactly 2, so two distinct
// names account for the whole count. A third hard link elsewhere makes it false.
bool onlyNamesOfOneFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat sa {
    }, sb{};
    return ::lstat(a.c_str(), &sa) == 0 && ::lstat(b.c_str(), &sb) == 0 && S_ISREG(sa.st_mode) &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && sa.st_nlink == 2;
}

void makeOwnerOnlyQuietly(const std::filesystem::path& path) {
    Fd fd = openRegular(path, O_RDONLY);
    if (fd.get() >= 0) ::fchmod(fd.get(), 0600);
}

void removeFileQuietly(const std::filesystem::path& path) {
    ::unlink(path.c_str());
}

// Unlike removeFileQuietly, reports failure, and a file that is already gone counts as one.
Status removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return std::unexpected(osError("remove", path, errno));
    return {};
}

Result<std::filesystem::path> makeTempFolder(std::string_view prefix) {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) return std::unexpected(Error("temporary folder: " + ec.message()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder = base / (std::string(prefix) + randomDigits());
        // mkdir never accepts an existing entry, so a folder returned here is new and open to its
        // owner alone.
        if (::mkdir(folder.c_str(), 0700) == 0) return folder;
        if (errno != EEXIST) return std::unexpected(osError("mkdir", folder, errno));
    }
    return std::unexpected(osError("mkdir", base / (std::string(prefix) + "*"), EEXIST));
}

Status writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    Fd fd = openRegular(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (fd.get() < 0) return std::unexpected(osError("open", path, errno));
    if (::fchmod(fd.get(), 0600) != 0) return std::unexpected(osError("chmod", path, errno));
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::unexpected(osError("write", path, errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

void removeFolderQuietly(const std::filesystem::path& path) {
    ::rmdir(path.c_str());
}

// Follows links, unlike examineEntry: a link to a regular file counts, and any failure reads as
// false.
bool regularFileAt(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A missing path is a plain false, as is something that is not a folder; other failures, such as a
// denied search, are errors.
Result<bool> folderAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return false;
        return std::unexpected(osError("stat", path, errno));
    }
    return S_ISDIR(st.st_mode);
}

}  // namespace veltrano
