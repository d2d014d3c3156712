#include "api/file_write.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/file_read.h"

namespace vesk::api {

namespace fs = std::filesystem;

namespace {

// Temporary files are ".vesk-" + 8 letters or digits + ".tmp": short, so a target name of any length the
// file system allows can be written, hidden, and never taken for a profile.
constexpr std::string_view kTempHead = ".vesk-";
constexpr std::string_view kTempTail = ".tmp";
constexpr std::size_t kTempTagLength = 8;
// Fresh names tried before giving up on a folder full of taken ones.
constexpr int kTempAttempts = 16;

bool is_temp_tag_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}

std::string temp_name() {
    static constexpr std::string_view kChars = "0123456789abcdefghijklmnopqrstuvwxyz";
    thread_local std::mt19937_64 gen{[] {
        std::random_device rd;
        return (static_cast<std::uint64_t>(rd()) << 32) ^ rd() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }()};
    std::string name(kTempHead);
    std::uniform_int_distribution<std::size_t> pick(0, kChars.size() - 1);
    for (std::size_t i = 0; i < kTempTagLength; ++i) name += kChars[pick(gen)];
    name += kTempTail;
    return name;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `path` still names the open file `fd`.
bool still_named(int fd, const fs::path& path) {
    struct stat by_fd {};
    struct stat by_name {};
    return ::fstat(fd, &by_fd) == 0 && ::lstat(path.c_str(), &by_name) == 0 && same_file(by_fd, by_name);
}

// Takes the write lock of a fresh temporary file, which tells a sweep of the folder that the file is in
// use and not left over. False when such a sweep removed the file before the lock was taken.
bool hold_temp(int fd, const fs::path& temp) {
    // A file system without locks has no such sweep to fear either: go on without.
    if (flock_retrying(fd, LOCK_EX) != 0) return true;
    return still_named(fd, temp);
}

fs::path folder_of(const fs::path& path) {
    return path.has_parent_path() ? path.parent_path() : fs::path(".");
}

constexpr mode_t kPrivateMode = 0600;

// The process's umask, read without changing it (umask(2) can only set it, which would race with other
// threads creating files); the usual 022 when it can't be read.
mode_t process_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:")) continue;
        unsigned value = 0;
        const char* begin = line.data() + line.find_first_not_of(" \t", 6);
        if (std::from_chars(begin, line.data() + line.size(), value, 8).ec == std::errc())
            return value & 0777;
    }
    return 022;
}

// Makes a move last; a folder that can't be synced still holds the new file.
void sync_folder(const fs::path& folder) {
    UniqueFd dir;
    dir.fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir.fd >= 0) ::fsync(dir.fd);
}

}  // namespace

namespace {

std::mutex& record_lock() {
    static std::mutex lock;
    return lock;
}

fs::path& record_path() {
    static fs::path path;
    return path;
}

// Adds a folder to the record of folders holding named temporaries that should have been unnamed ones.
void remember_folder(const fs::path& folder) {
    const std::lock_guard<std::mutex> held(record_lock());
    if (record_path().empty()) return;
    std::error_code ec;
    const fs::path absolute = fs::absolute(folder, ec);
    if (ec) return;
    UniqueFd out;
    // Never waits on a FIFO put in its place, nor appends to anything but a file.
    out.fd =
        ::open(record_path().c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, kPrivateMode);
    if (out.fd < 0) return;
    struct stat st {};
    if (::fstat(out.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const std::string line = absolute.native() + "\n";
    (void)!::write(out.fd, line.data(), line.size());
}

}  // namespace

int flock_retrying(int fd, int how) {
    int r = 0;
    do {
        r = ::flock(fd, how);
    } while (r != 0 && errno == EINTR);
    return r;
}

std::expected<TempFile, int> TempFile::create(const fs::path& folder, mode_t mode, Temporary kind) {
    const mode_t final_mode = mode & ~process_umask() & 07777;
    if (kind == Temporary::Unnamed) {
        // Nothing names it until it is moved into place, so a killed write leaves nothing behind.
        const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kPrivateMode);
        if (fd >= 0) return TempFile(fd, fs::path(), final_mode);
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return std::unexpected(errno);
        remember_folder(folder);
    }
    // A fresh name per call, so two programs writing the same folder never share one; O_EXCL|O_NOFOLLOW
    // never follows a planted link. Made the owner's alone: no one else can open it while it is written,
    // and it takes its final permissions only as it is moved into place.
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        fs::path temp = folder / temp_name();
        UniqueFd out;
        out.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateMode);
        if (out.fd < 0) {
            if (errno == EEXIST) continue;
            return std::unexpected(errno);
        }
        if (!hold_temp(out.fd, temp)) continue;
        return TempFile(out.release(), std::move(temp), final_mode);
    }
    return std::unexpected(EEXIST);
}

int TempFile::name_in(const fs::path& folder) {
    // Locked first, so that a sweep of the folder never takes the named file for a left-over one.
    if (flock_retrying(fd_, LOCK_EX) != 0 && errno != ENOLCK && errno != EOPNOTSUPP) return errno;
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < kTempAttempts; ++attempt) {
        fs::path temp = folder / temp_name();
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            path_ = std::move(temp);
            return 0;
        }
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

TempFile::TempFile(TempFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      mode_(other.mode_),
      placed_(other.placed_) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        drop();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::move(other.path_);
        mode_ = other.mode_;
        placed_ = other.placed_;
    }
    return *this;
}

TempFile::~TempFile() {
    drop();
}

void TempFile::drop() {
    if (fd_ < 0) return;
    if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
    // The lock goes with the descriptor, after the move; the data was already synced.
    ::close(std::exchange(fd_, -1));
}

int TempFile::write(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

int TempFile::sync() {
    // The data is on disk before the name points at it, so a crash leaves the old or the new content.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) return errno;
    return 0;
}

void TempFile::keep_mode_of(const fs::path& target) {
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) mode_ = old.st_mode & 07777;
}

int TempFile::take_mode() {
    if (mode_ != kPrivateMode && ::fchmod(fd_, mode_) != 0) return errno;
    return 0;
}

int TempFile::replace(const fs::path& target) {
    if (int failed = take_mode(); failed != 0) return failed;
    // An unnamed file can be linked only to a free name: it gets a temporary one, which is then moved over
    // the target.
    if (path_.empty()) {
        if (int failed = name_in(folder_of(target)); failed != 0) return failed;
    }
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    placed_ = true;
    return 0;
}

int TempFile::place_new(const fs::path& target) {
    if (int failed = take_mode(); failed != 0) return failed;
    if (path_.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(fd_);
        if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            placed_ = true;
            return 0;
        }
        return errno;
    }
    if (::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        placed_ = true;
        return 0;
    }
    const int failed = errno;
    if (failed != EINVAL && failed != ENOSYS && failed != ENOTSUP) return failed;
    // File systems without an exclusive rename: a hard link fails the same way on a taken name.
    if (::link(path_.c_str(), target.c_str()) == 0) {
        ::unlink(path_.c_str());
        placed_ = true;
        return 0;
    }
    const int linked = errno;
    if (linked == EEXIST) return EEXIST;
    // Neither: look first. Another program could take the name in between, as with any plain rename.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec))) return EEXIST;
    if (::rename(path_.c_str(), target.c_str()) != 0) return errno;
    placed_ = true;
    return 0;
}

int write_file(const fs::path& path, std::span<const std::uint8_t> bytes, Existing existing, mode_t mode,
               Temporary kind) {
    const fs::path folder = folder_of(path);
    {
        auto temp = TempFile::create(folder, mode, kind);
        if (!temp) return temp.error();
        if (existing == Existing::Replace) temp->keep_mode_of(path);
        if (int failed = temp->write(bytes); failed != 0) return failed;
        if (int failed = temp->sync(); failed != 0) return failed;
        const int moved = existing == Existing::KeepIt ? temp->place_new(path) : temp->replace(path);
        if (moved != 0) return moved;
    }
    sync_folder(folder);
    return 0;
}

bool is_temp_file_name(std::string_view name) {
    if (name.size() != kTempHead.size() + kTempTagLength + kTempTail.size()) return false;
    if (!name.starts_with(kTempHead) || !name.ends_with(kTempTail)) return false;
    const std::string_view tag = name.substr(kTempHead.size(), kTempTagLength);
    return std::all_of(tag.begin(), tag.end(), is_temp_tag_char);
}

bool remove_left_over_temps(const fs::path& folder) {
    bool in_use = false;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        if (!is_temp_file_name(path.filename().native())) continue;
        UniqueFd file;
        file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file.fd < 0) continue;
        struct stat st {};
        if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (flock_retrying(file.fd, LOCK_EX | LOCK_NB) != 0) {
            in_use = true;
            continue;
        }
        if (still_named(file.fd, path)) ::unlink(path.c_str());
    }
    return in_use;
}

void remember_temporaries_in(const fs::path& record) {
    const std::lock_guard<std::mutex> held(record_lock());
    record_path() = record;
}

std::optional<RecordRefused> sweep_remembered_temporaries(const fs::path& record) {
    const std::lock_guard<std::mutex> held(record_lock());
    // Read like every file the programs own: a FIFO, a device, a link or a file grown past any sensible size
    // is refused without waiting on it or reading it, and removed, so the next start finds a fresh record.
    std::optional<std::string> refused;
    std::string text;
    struct stat link {};
    if (::lstat(record.c_str(), &link) != 0) return std::nullopt;
    if (S_ISLNK(link.st_mode)) {
        refused = "a symbolic link";
    } else {
        auto read = read_capped<std::string>(record, kMaxTemporariesRecordBytes);
        if (!read) {
            if (read.error().kind == FileReadError::Kind::System && read.error().error == ENOENT)
                return std::nullopt;
            refused = read.error().text();
        } else {
            text = std::move(*read);
        }
    }
    if (refused) {
        const bool removed = ::unlink(record.c_str()) == 0 || errno == ENOENT ||
                             (S_ISDIR(link.st_mode) && ::rmdir(record.c_str()) == 0);
        return RecordRefused{std::move(*refused), removed};
    }
    std::vector<std::string> kept;
    std::size_t at = 0;
    // A record grown past any sensible count of folders is read no further.
    constexpr std::size_t kMaxFolders = 1000;
    for (std::size_t n = 0; n < kMaxFolders && at < text.size(); ++n) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string folder = text.substr(at, end - at);
        at = end + 1;
        if (folder.empty() || std::find(kept.begin(), kept.end(), folder) != kept.end()) continue;
        if (remove_left_over_temps(folder)) kept.push_back(folder);
    }
    std::string left;
    for (const auto& folder : kept) left += folder + "\n";
    if (left.empty()) {
        ::unlink(record.c_str());
        return std::nullopt;
    }
    (void)write_file(record, std::span(reinterpret_cast<const std::uint8_t*>(left.data()), left.size()),
                     Existing::ReplaceNew, kPrivateMode);
    return std::nullopt;
}

}  // namespace vesk::api
