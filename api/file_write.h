// Writing a whole local file so that readers see either the old or the new content: a fresh temporary file
// in the target's folder, filled, synced, then moved to the target's name. Every file the programs write
// goes through here: profiles and the other files of a store, the settings, exports, pictures and caches.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "api/unique_fd.h"

namespace vesk::api {

/// `flock`, tried again when a signal interrupts it: 0, or -1 with `errno` set.
[[nodiscard]] int flock_retrying(int fd, int how);

/// What kind of temporary a write goes through.
enum class Temporary : std::uint8_t {
    /// Named, held locked: a store's folders are swept of those that killed writes left when it opens.
    Named,
    /// Without a name until it is moved (O_TMPFILE), for files outside a store: a killed write leaves
    /// nothing. Where the file system can't make one, a named one whose folder is remembered
    /// (`remember_temporaries_in`), so that the next start sweeps it (`sweep_remembered_temporaries`).
    Unnamed,
};

/// A temporary file being written beside its target. It is named ".vesk-" + 8 letters or digits + ".tmp",
/// created without following a planted link and held locked while it lives, so that a sweep of its folder
/// (`remove_left_over_temps`) can tell it from one that a killed write left. Dropping a temporary that was
/// never moved to its target removes it.
class TempFile {
  public:
    /// A fresh temporary in `folder`, readable and writable by its owner alone while it is written; it takes
    /// `mode` under the umask as it is moved to its target. Gives the error number on failure.
    [[nodiscard]] static std::expected<TempFile, int> create(const std::filesystem::path& folder, mode_t mode,
                                                             Temporary kind = Temporary::Named);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    [[nodiscard]] int fd() const { return fd_; }

    /// Writes all of `bytes`. 0, or the error number.
    [[nodiscard]] int write(std::span<const std::uint8_t> bytes);
    /// Flushes what was written to the disk. 0, or the error number; a file system that can't sync
    /// (EINVAL, EROFS) counts as synced.
    [[nodiscard]] int sync();
    /// Gives the file, once moved, the permissions of the regular file at `target`, when there is one.
    void keep_mode_of(const std::filesystem::path& target);
    /// Moves the file to `target`, replacing whatever is there. 0, or the error number.
    [[nodiscard]] int replace(const std::filesystem::path& target);
    /// Moves the file to `target` only when nothing takes that name (a dangling link counts). 0, EEXIST
    /// when the name is taken (the temporary stays, so another name can be tried), or the error number.
    [[nodiscard]] int place_new(const std::filesystem::path& target);

  private:
    TempFile(int fd, std::filesystem::path path, mode_t mode)
        : fd_(fd), path_(std::move(path)), mode_(mode) {}
    /// Gives an unnamed temporary a fresh name in `folder`, held locked like a named one.
    [[nodiscard]] int name_in(const std::filesystem::path& folder);
    void drop();
    /// Widens (or sets) the permissions to the final ones just before the move.
    [[nodiscard]] int take_mode();

    int fd_ = -1;
    std::filesystem::path path_;
    mode_t mode_ = 0;
    bool placed_ = false;
};

/// How `write_file` treats a file already at the target's name.
enum class Existing : std::uint8_t {
    Replace,     // replaced, and the new file keeps its permissions
    KeepIt,      // left as it is: nothing is written, and `write_file` gives EEXIST
    ReplaceNew,  // replaced, the new file taking `mode` whatever the old one had
};

/// Writes `bytes` as the whole file `path` through a temporary beside it, synced before it is moved, then
/// syncs the folder so the move itself lasts. A new file gets `mode` under the umask. 0, EEXIST (with
/// `Existing::KeepIt`), or the error number. The folder must exist.
[[nodiscard]] int write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                             Existing existing = Existing::Replace, mode_t mode = 0666,
                             Temporary kind = Temporary::Named);

/// The name of that record in the app folder.
inline constexpr std::string_view kTemporariesRecordName = ".vesk-ballistic-temporaries";

/// Names the file that remembers the folders of named temporaries made in place of unnamed ones (in the
/// app folder); none is remembered until one is named.
void remember_temporaries_in(const std::filesystem::path& record);
/// The largest record read: far more than its most folders take.
inline constexpr std::size_t kMaxTemporariesRecordBytes = 1'048'576;
/// Why a record of temporaries was not read, and whether it is gone.
struct RecordRefused {
    std::string why;  // "a symbolic link", "not a regular file", "larger than … bytes", the system's text
    bool removed = false;
};
/// Sweeps each folder the record names (`remove_left_over_temps`), then forgets those where nothing is
/// left in use. Best effort. A record that is no regular file (a FIFO, a device, a link, a folder) or is
/// larger than `kMaxTemporariesRecordBytes` is not read but removed, and told.
[[nodiscard]] std::optional<RecordRefused> sweep_remembered_temporaries(const std::filesystem::path& record);

/// Whether a name is that of a temporary file of `TempFile` (".vesk-", 8 lower-case letters or digits,
/// ".tmp").
[[nodiscard]] bool is_temp_file_name(std::string_view name);

/// Removes the temporary files that writes killed part-way left in a folder: only regular files named
/// exactly as `TempFile` names them, and only those no writer holds locked. Best effort; gives whether any
/// such file was left because a writer holds it.
bool remove_left_over_temps(const std::filesystem::path& folder);

}  // namespace vesk::api
