// Files on the wide Win32 API. Reparse points (symbolic links, junctions) count as irregular, and
// nothing here follows one at the final path component.
#include <algorithm>
#include <optional>
#include <random>

#include "base/paths.hpp"
#include "platform/files.hpp"
#include "platform/windows/wide.hpp"

namespace veltrano {
namespace {

using win::Handle;

Error fileError(const char* op, const std::filesystem::path& path, DWORD code) {
    return win::systemError(std::string(op) + " " + utf8Of(path), code).as(errLocalFile());
}

bool missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// One set bit of the three is enough to refuse the entry; other attributes, such as read-only or
// hidden, leave it plain.
bool plainFile(DWORD attributes) {
    return (attributes &
            (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Gives a number from 0 to 9999999999 without padding, so one to ten digits. It may repeat, so
// each caller creates its name in a way that fails if the name exists, and then draws again. The
// generator is per thread and needs no lock.
std::string randomDigits() {
    static thread_local std::mt19937_64 gen{std::random_device{}()};
    return std::to_string(gen() % 10'000'000'000ULL);
}

// Opens for reading without following a link at the final component.
Handle openNoFollow(const std::filesystem::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets a folder open as well, so readRegularFile can see its
    // attributes and answer errIrregularFile rather than a failed open.
    return Handle(CreateFileW(win::widePath(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

// A missing entry is a result, the default FileEntry, and only other failures are errors. The call
// reads the attributes of a link itself, so a link exists but is not plain.
Result<FileEntry> examineEntry(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (GetFileAttributesExW(win::widePath(path).c_str(), GetFileExInfoStandard, &data) == 0) {
        const DWORD code = GetLastError();
        if (missing(code)) return FileEntry{};
        return std::unexpected(fileError("examine", path, code));
    }
    // The cast comes before the shift, since shifting a 32-bit value by 32 is undefined. High 1
    // and low 5 give 4294967296 + 5 = 4294967301.
    const std::uint64_t size =
        (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return FileEntry{true, plainFile(data.dwFileAttributes), size};
}

Result<std::string> readRegularFile(const std::filesystem::path& path, std::uint64_t limit) {
    Handle file = openNoFollow(path);
    if (!file.valid()) return std::unexpected(fileError("open", path, GetLastError()));
    // The checks ask the open handle, not the path, so they hold for the very file that is read
    // below even if the name passes to another file in between.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(file.get(), &info) == 0)
        return std::unexpected(fileError("examine", path, GetLastError()));
    if (!plainFile(info.dwFileAttributes) || GetFileType(file.get()) != FILE_TYPE_DISK)
        return std::unexpected(errIrregularFile());
    std::string bytes;
    char buf[65536];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(file.get(), buf, sizeof buf, &n, nullptr) == 0)
            return std::unexpected(fileError("read", path, GetLastError()));
        if (n == 0) break;
        bytes.append(buf, n);
        // The limit is tested after each piece, as the file may grow while it is read. Exactly
        // limit bytes pass, and bytes never holds more than limit plus one buffer of 65536.
        if (bytes.size() > limit) return std::unexpected(errFileTooLarge());
    }
    return bytes;
}

// Windows has no mode bits: a new folder under the profile inherits the owner-only ACL there.
Status makePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path at;
    // For C:\a\b the steps are C:, C:\, C:\a and C:\a\b; the first two have no relative part and
    // are skipped.
    for (const auto& part : folder) {
        at /= part;
        if (!at.has_relative_path()) continue;  // a drive or root: nothing to make
        if (CreateDirectoryW(win::widePath(at).c_str(), nullptr) != 0) continue;
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS) return std::unexpected(fileError("mkdir", at, code));
    }
    // ERROR_ALREADY_EXISTS also comes back when a file has the name, so the loop can pass with a
    // file at the end of the path; this looks at what is really there.
    const DWORD attributes = GetFileAttributesW(win::widePath(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return std::unexpected(fileError("mkdir", folder, GetLastError()));
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return std::unexpected(fileError("mkdir", folder, ERROR_DIRECTORY));
    return {};
}

struct NewFile::Native {
    Handle file;
};

NewFile::NewFile(std::unique_ptr<Native> native, std::filesystem::path path)
    : native_(std::move(native)), path_(std::move(path)) {}
// Defaulted here, below Native, because unique_ptr must see the complete type to delete it.
NewFile::NewFile(NewFile&& other) noexcept = default;
NewFile::~NewFile() = default;

Result<NewFile> NewFile::create(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix) {
    // CREATE_NEW fails if the name exists, so a valid handle means this call made the file. Only a
    // name in use leads to another draw; a missing folder ends the loop at once. Share mode 0
    // keeps others from opening the file while the handle is open.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::filesystem::path path =
            folder / pathFromUtf8(std::string(prefix) + randomDigits() + std::string(suffix));
        Handle h(CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
        if (h.valid()) {
            auto native = std::make_unique<Native>();
            native->file = std::move(h);
            return NewFile(std::move(native), std::move(path));
        }
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS)
            return std::unexpected(fileError("create", path, code));
    }
    return std::unexpected(
        fileError("create", folder / pathFromUtf8(std::string(prefix) + "*"), ERROR_FILE_EXISTS));
}

Status NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile counts in a DWORD, so a piece is at most 1 GiB: 2.5 GiB goes out as 1, 1 and
        // 0.5. The view moves on by what was written, so a short write continues where it stopped.
        const DWORD chunk =
            bytes.size() > (1U << 30) ? (1U << 30) : static_cast<DWORD>(bytes.size());
        DWORD n = 0;
        if (WriteFile(native_->file.get(), bytes.data(), chunk, &n, nullptr) == 0)
            return std::unexpected(fileError("write", path_, GetLastError()));
        bytes.remove_prefix(n);
    }
    return {};
}

Status NewFile::flush() {
    if (FlushFileBuffers(native_->file.get()) == 0)
        return std::unexpected(fileError("flush", path_, GetLastError()));
    return {};
}

// Closing here rather than in the destructor lets a failed close reach the caller. It also ends
// the exclusive hold, which a rename by replaceFile would run into.
Status NewFile::close() {
    if (!native_->file.reset()) return std::unexpected(fileError("close", path_, GetLastError()));
    return {};
}

// Another program (a virus scanner, an editor, the client itself) often holds a file open
// without delete sharing for a moment, and a rename over it or of it fails until it lets go: such
// failures are tried again for about two seconds.
Status replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    constexpr DWORD kPatienceMs = 2000;
    DWORD waited = 0;
    // The pauses are 20, 40, 80, 160 and then 250 ms. Their sum passes 2000 at 2050, after 11
    // pauses, so a file that stays held gets 12 tries. Only the pauses are counted, not the time
    // the calls take.
    for (DWORD pause = 20;; pause = std::min<DWORD>(pause * 2, 250)) {
        if (MoveFileExW(win::widePath(from).c_str(), win::widePath(to).c_str(),
                        MOVEFILE_REPLACE_EXISTING) != 0)
            return {};
        const DWORD code = GetLastError();
        const bool held = code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED ||
                          code == ERROR_LOCK_VIOLATION;
        if (!held || waited >= kPatienceMs)
            return std::unexpected(
                win::systemError("rename " + utf8Of(from) + " " + utf8Of(to), code));
        Sleep(pause);
        waited += pause;
    }
}

// Gives the target a second name in its own folder, as a hard link cannot cross volumes. A name
// already in use leads to another draw; other failures give nullopt.
std::optional<std::filesystem::path> linkBeside(const std::filesystem::path& target,
                                                std::string_view prefix, std::string_view suffix) {
    const std::filesystem::path folder = target.parent_path();
    for (int attempt = 0; attempt < 10000; ++attempt) {
        std::filesystem::path name =
            folder / win::toWide(std::string(prefix) + randomDigits() + std::string(suffix));
        if (CreateHardLinkW(win::widePath(name).c_str(), win::widePath(target).c_str(), nullptr) ==
            0) {
            if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
            return std::nullopt;
        }
        // Another program may have written the file without a flush; the bytes are cheap to put
        // on disk when they already are.
        Handle file(CreateFileW(win::widePath(name).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (file.valid() && FlushFileBuffers(file.get()) != 0) return name;
        // The handle goes first, or the deleted name could stay until it closed. Only the new link
        // is removed; the target keeps its data.
        file.reset();
        DeleteFileW(win::widePath(name).c_str());
        return std::nullopt;
    }
    return std::nullopt;
}

// True when both names lead to the same plain file, known by volume and file index, and its link
// count is exactly 2: a third name anywhere makes it 3 and the answer false. The paths are not
// compared, so callers must pass two different ones. A file that cannot be examined gives false.
bool onlyNamesOfOneFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    auto identify =
        [](const std::filesystem::path& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
        // FILE_READ_ATTRIBUTES asks for no data, so a file that another program holds without
        // sharing can still be identified.
        Handle h(CreateFileW(win::widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING,
                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!h.valid() || GetFileInformationByHandle(h.get(), &info) == 0) return std::nullopt;
        return info;
    };
    const auto ia = identify(a), ib = identify(b);
    return ia && ib && plainFile(ia->dwFileAttributes) &&
           ia->dwVolumeSerialNumber == ib->dwVolumeSerialNumber &&
           ia->nFileIndexHigh == ib->nFileIndexHigh && ia->nFileIndexLow == ib->nFileIndexLow &&
           ia->nNumberOfLinks == 2;
}

// The folder's security decides who may read a file here, as for every file this program writes.
void makeOwnerOnlyQuietly(const std::filesystem::path&) {}

Result<std::filesystem::path> makeTempFolder(std::string_view prefix) {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return std::unexpected(win::lastError("temporary folder"));
    const std::filesystem::path base(std::wstring(buffer, n));
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path folder = base / win::toWide(std::string(prefix) + randomDigits());
        // Creation fails on an existing folder, so success means the folder is new and was made by
        // this call.
        if (CreateDirectoryW(win::widePath(folder).c_str(), nullptr) != 0) return folder;
        const DWORD code = GetLastError();
        if (code != ERROR_ALREADY_EXISTS)
            return std::unexpected(fileError("create folder", folder, code));
    }
    return std::unexpected(fileError("create folder", base, ERROR_ALREADY_EXISTS));
}

// The folder's default security already limits it to the user; the file takes it.
Status writePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    Handle file(CreateFileW(win::widePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) return std::unexpected(fileError("open", path, GetLastError()));
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 20));
        DWORD written = 0;
        if (WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) == 0)
            return std::unexpected(fileError("write", path, GetLastError()));
        bytes.remove_prefix(written);
    }
    if (!file.reset()) return std::unexpected(fileError("close", path, GetLastError()));
    return {};
}

void removeFolderQuietly(const std::filesystem::path& path) {
    RemoveDirectoryW(win::widePath(path).c_str());
}

void removeFileQuietly(const std::filesystem::path& path) {
    DeleteFileW(win::widePath(path).c_str());
}

Status removeFile(const std::filesystem::path& path) {
    if (DeleteFileW(win::widePath(path).c_str()) == 0)
        return std::unexpected(fileError("remove", path, GetLastError()));
    return {};
}

namespace {
// The attributes of what the path leads to, links followed; nullopt when it cannot be opened.
std::optional<BY_HANDLE_FILE_INFORMATION> followed(const std::filesystem::path& path, DWORD& code) {
    // Without FILE_FLAG_OPEN_REPARSE_POINT the open goes through links to their target, unlike
    // openNoFollow. FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder.
    Handle h(CreateFileW(win::widePath(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!h.valid() || GetFileInformationByHandle(h.get(), &info) == 0) {
        code = GetLastError();
        return std::nullopt;
    }
    return info;
}
}  // namespace

// A link to a file counts here, while examineEntry calls the link itself irregular. A failure to
// open gives false.
bool regularFileAt(const std::filesystem::path& path) {
    DWORD code = 0;
    auto info = followed(path, code);
    return info && (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Result<bool> folderAt(const std::filesystem::path& path) {
    DWORD code = 0;
    auto info = followed(path, code);
    if (!info) {
        // A link whose target is gone ends here too and gives false. Other failures, such as
        // refused access, stay errors, so the caller does not take an unknown for a no.
        if (missing(code)) return false;
        return std::unexpected(fileError("examine", path, code));
    }
    return (info->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace veltrano
