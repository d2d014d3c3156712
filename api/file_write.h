// Writing a whole local file so that readers see either the old or the new content: a fresh temporary file
// in the target's folder, filled, synced, then moved to the target's name. Every file the programs write
// goes through here: profiles and the other files of a store, the settings, exports, pictures and caches.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string_view>

namespace vesk::api {

/// A temporary file being written beside its target. It is named ".vesk-" + 8 letters or digits + ".tmp",
/// created without following a planted link and held locked while it lives, so that a sweep of its folder
/// (`remove_left_over_temps`) can tell it from one that a killed write left. Dropping a temporary that was
/// never moved to its target removes it.
class TempFile {
  public:
    /// A fresh temporary in `folder`, made with `mode` under the umask. Gives the error number on failure.
    [[nodiscard]] static std::expected<TempFile, int> create(const std::filesystem::path& folder,
                                                             mode_t mode);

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
    /// Gives the file the permissions of the regular file at `target`, when there is one.
    void keep_mode_of(const std::filesystem::path& target);
    /// Moves the file to `target`, replacing whatever is there. 0, or the error number.
    [[nodiscard]] int replace(const std::filesystem::path& target);
    /// Moves the file to `target` only when nothing takes that name (a dangling link counts). 0, EEXIST
    /// when the name is taken (the temporary stays, so another name can be tried), or the error number.
    [[nodiscard]] int place_new(const std::filesystem::path& target);

  private:
    TempFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    void drop();

    int fd_ = -1;
    std::filesystem::path path_;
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
                             Existing existing = Existing::Replace, mode_t mode = 0666);

/// Whether a name is that of a temporary file of `TempFile` (".vesk-", 8 lower-case letters or digits,
/// ".tmp").
[[nodiscard]] bool is_temp_file_name(std::string_view name);

/// Removes the temporary files that writes killed part-way left in a folder: only regular files named
/// exactly as `TempFile` names them, and only those no writer holds locked. Best effort.
void remove_left_over_temps(const std::filesystem::path& folder);

}  // namespace vesk::api
