// Profile stores: the vocabulary every store shares (areas, ids, the one error type, listings, the
// per-folder state), the file rules (file names, which files are profiles, reading and rendering them,
// atomic local writes), the `ProfileStore` interface with its shared operations, the local-folder store
// and an in-memory store for tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/file_write.h"
#include "api/profile.h"
#include "api/units.h"

namespace vesk::api {

/// Whole file contents as handed to and from a store.
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
inline constexpr std::string_view kJsonContentType = "application/json";
inline constexpr std::string_view kSvgContentType = "image/svg+xml";

/// Name of the per-folder state file, kept in a store's base area.
inline constexpr std::string_view kStateFileName = ".vesk-ballistic-state.json";

/// Name of the file in a local store's base folder whose lock keeps the folder's writers apart.
inline constexpr std::string_view kLockFileName = ".vesk-ballistic.lock";

/// The longest file name, in bytes, that a store writes: what common local file systems and both cloud
/// drives take.
inline constexpr std::size_t kMaxFileNameBytes = 255;

/// The largest reticle file accepted, in bytes (512 kB): the reticle reader refuses a longer text, and
/// the local store reads no longer file from the reticle folder.
inline constexpr std::size_t kMaxReticleFileBytes = 512 * 1024;

/// The part of a store an operation on named files addresses. The value's number is its order.
enum class Area : std::uint8_t {
    Base = 0,      // the base folder (holds the state file)
    Profiles = 1,  // the profiles folder
    Models = 2,    // "Models" in the base folder
    Reticles = 3,  // "Reticles" in the base folder
    ShotLogs = 4,  // "Shot logs" in the base folder
};

/// Folder name of an area below the base folder ("Models", "Reticles", "Shot logs"); empty for Base and
/// Profiles, which are not named below the base.
[[nodiscard]] std::string_view area_folder_name(Area area);

/// A profile's file name inside its store ("my-load.xlsx", or "my-load.json" from older versions).
/// Compared byte for byte.
class ProfileId {
  public:
    ProfileId() = default;
    explicit ProfileId(std::string text) : text_(std::move(text)) {}

    [[nodiscard]] const std::string& text() const { return text_; }

    friend bool operator==(const ProfileId&, const ProfileId&) = default;
    friend auto operator<=>(const ProfileId&, const ProfileId&) = default;

  private:
    std::string text_;
};

/// The error of every store operation. `message()` is shown to the user unchanged.
struct StoreError {
    enum class Kind : std::uint8_t {
        Io,
        NotFound,
        Exists,
        Invalid,
        Profile,
        Cloud,
        ShotLog,
        Changed,
        LongName,
        Busy
    };

    Kind kind = Kind::Io;
    ProfileId id;        // NotFound, Exists, Invalid, ShotLog, Changed, LongName
    std::string detail;  // Io: what failed and why; Invalid: why; Cloud: the online message; Busy: the
                         // folder; LongName: the shot log's name when it is that name that is too long
    std::optional<ProfileError> profile;  // Profile
    DisplayUnits told;                    // Profile: the units its ranges are told in

    static StoreError io(std::string detail);
    static StoreError not_found(ProfileId id);
    static StoreError exists(ProfileId id);
    static StoreError invalid(ProfileId id, std::string why);
    static StoreError profile_error(ProfileError error);
    static StoreError cloud(std::string message);
    static StoreError shot_log(ProfileId id);
    /// The file a save would replace is no longer the one its caller read: another program wrote it.
    static StoreError changed(ProfileId id);
    /// A name whose file, or the change log beside that file, would pass `kMaxFileNameBytes`.
    static StoreError long_name(ProfileId id);
    /// A profile name whose shot logs' name (`log_name`, its date written "YYYY-MM-DD") would pass
    /// `kMaxFileNameBytes`.
    static StoreError long_shot_log_name(ProfileId id, std::string log_name);
    /// The folder's writer lock is held by another program, and waiting for it was given up.
    static StoreError busy(const std::filesystem::path& folder);

    /// "storage error: {}", "profile file {} not found", "a profile named like this already exists ({})",
    /// "{} is not a valid profile: {}", the ProfileError's own text, "online storage: {}",
    /// "{} is a shot log, not a profile", "{} was changed by another program", "the name is too long for
    /// a file name: ...", "{folder} is in use by another program".
    [[nodiscard]] std::string message() const;

  private:
    static StoreError about(Kind kind, ProfileId id);
};

template <class T>
using StoreResult = std::expected<T, StoreError>;
using StoreStatus = std::expected<void, StoreError>;

/// What tells one version of a local file from the next: every write of `write_atomic` makes a new file,
/// and any write in place changes the status-change time, which no program can set back (unlike the
/// modification time, which a tool may restore after rewriting a file at the same size).
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// A profile file as a caller read it: its id and the stamp the store gave it then (none when the store
/// keeps no stamps).
struct SeenFile {
    ProfileId id;
    std::optional<FileStamp> stamp;
};

/// The file a saved profile was read from, when it is not the file its name gives.
struct SaveFrom {
    /// The profile moves from this file to its own: the change log follows it, and the change is logged
    /// against this file's former contents.
    ProfileId id;
    /// The file is written in place instead: another file already holds a profile of this name.
    bool in_place = false;
};

/// One readable profile of a listing.
struct ListedProfile {
    ProfileId id;
    Profile profile;
    std::optional<FileStamp> stamp;  // taken before the file was read; none from a store without stamps
};

/// One profile file of a listing that can't be read, with the display text of its error.
struct ListedProblem {
    ProfileId id;
    std::string error;
};

/// The result of a store's `list`: readable profiles and unreadable profile files. Shot logs never appear.
struct ProfileListing {
    std::vector<ListedProfile> profiles;
    std::vector<ListedProblem> problems;

    /// Adds one file's read result: a profile, a problem, or nothing for a shot log.
    void push(ProfileId id, StoreResult<Profile> read, std::optional<FileStamp> stamp = std::nullopt);
    /// Profiles by the bytes of their name, problems by the bytes of their id; both stable.
    void sort();
    /// The profile of the active id, else the first profile; null without profiles.
    [[nodiscard]] const ListedProfile* in_use(const std::optional<ProfileId>& active) const;
    /// The ticked profiles in listing order; all profiles when none of the ticked ids is listed.
    [[nodiscard]] std::vector<ListedProfile> for_set(const std::vector<std::string>& ticked) const;
};

/// What a storage folder keeps about itself rather than about one profile.
struct FolderState {
    std::optional<ProfileId> active_profile;
    bool starter_profiles_added = false;
    std::uint32_t starter_format = 0;
    bool starter_reticles_added = false;
    std::vector<std::string> selected_profiles;
    std::optional<DisplayUnits> units;

    /// The state file's text: pretty JSON (two-space indent), default fields left out, "{}" when all are.
    [[nodiscard]] std::string to_text() const;
    /// The record of a state file's text; the default record for a text that can't be used.
    [[nodiscard]] static FolderState from_text(std::string_view text);
    /// As from_text, but none for a text that can't be used, so a damaged file can be told from an
    /// empty one.
    [[nodiscard]] static std::optional<FolderState> parse(std::string_view text);
    /// Follows a profile file whose name changed from `from` to `to` (profile in use and first tick).
    void moved(const ProfileId& from, const ProfileId& to);

    friend bool operator==(const FolderState&, const FolderState&) = default;
};

// ---- File rules -------------------------------------------------------------------------------------

/// The file name for a profile or model name: lower-cased, ASCII letters and digits kept, each run of
/// anything else after a kept character turned into one '-', no trailing '-', then ".xlsx". A name with
/// no ASCII letter or digit, or with a letter of a script other than Latin, keeps its letters, marks and
/// digits of any script by the same rule (UTF-8, composed); "profile" when nothing is left.
[[nodiscard]] ProfileId file_name_for(std::string_view name);

/// The ASCII-only file name that earlier versions gave a name which now keeps its own letters
/// ("Винтовка 2" was 2.xlsx); none when the name's file name did not change.
[[nodiscard]] std::optional<ProfileId> ascii_file_name_for(std::string_view name);

/// The ASCII part of `file_name_for` alone: empty when the name has no ASCII letter or digit.
[[nodiscard]] std::string ascii_name_stem(std::string_view name);

/// Whether `list` reads this file of a profiles folder as a profile.
[[nodiscard]] bool is_profile_file(std::string_view name);

/// Whether a folder name is "profiles" in any ASCII letter case, blanks around it ignored.
[[nodiscard]] bool is_profiles_dir(std::string_view name);

/// The older ".json" id of an ".xlsx" id; none for any other id.
[[nodiscard]] std::optional<ProfileId> legacy_id(const ProfileId& id);

/// Whether the bytes are a workbook holding a sheet named exactly "Shot log".
[[nodiscard]] bool is_shot_log(const Bytes& bytes);

/// Reads a profile file; the name decides the format (".json" the older JSON form, else a workbook).
/// Problems are told in `told`, the units of the folder the file is in.
[[nodiscard]] StoreResult<Profile> parse_profile(const ProfileId& id, const Bytes& bytes,
                                                 const DisplayUnits& told = DisplayUnits{});

/// Validates the profile and renders its workbook in the given units under its file name. A workbook
/// that `parse_profile` would not read back is refused with `Invalid` and the reader's problems.
[[nodiscard]] StoreResult<std::pair<ProfileId, Bytes>> profile_file(const Profile& profile,
                                                                    const DisplayUnits& units);

/// Writes a whole local file so that readers see either the old or the new content (`write_file` of
/// "api/file_write.h", which keeps the permissions of the file replaced). Errors name the path, never the
/// temporary file. The folder must exist.
[[nodiscard]] StoreStatus write_atomic(const std::filesystem::path& path, const Bytes& bytes,
                                       Temporary temporary = Temporary::Named);

/// The same for a file that must not exist yet: gives false, writing nothing, when the name is taken (by
/// anything, a dangling link too).
[[nodiscard]] StoreResult<bool> create_atomic(const std::filesystem::path& path, const Bytes& bytes);

/// Whether a name coming from outside (a listing, the state file, a zip) is a plain file name that can
/// be joined to a folder: not empty, no '/' or NUL, not "." or "..".
[[nodiscard]] bool is_plain_file_name(std::string_view name);

/// The name of a file's change log: ".xlsx" replaced by ".log.xlsx", any other name with ".log.xlsx"
/// appended. A file rule of its own, so that names can be checked against it without the change log.
[[nodiscard]] std::string change_log_name(std::string_view file_name);

/// The profile's name made safe for a file name, as its shot logs are named: trimmed, control characters and
/// \ / : * ? " < > | turned into '-', points and blanks at both ends removed; "Shot log" when nothing is
/// left.
[[nodiscard]] std::string shot_log_safe_name(std::string_view profile_name);

/// The most bytes of a profile's safe name that its shot logs' names take: what a file name leaves beside
/// " YYYY-MM-DD.xlsx".
inline constexpr std::size_t kMaxShotLogStemBytes = kMaxFileNameBytes - 16;
/// The name that a profile's shot logs start with: its safe name, cut to `kMaxShotLogStemBytes` (at a whole
/// character, points and blanks at its end removed) for a profile stored before longer names were refused.
[[nodiscard]] std::string shot_log_stem(std::string_view profile_name);
/// `LongName` for a profile name whose shot logs' names would pass `kMaxFileNameBytes`; none for one that
/// fits. Saving a profile under a new name, renaming one and importing one refuse such a name.
[[nodiscard]] std::optional<StoreError> shot_log_name_problem(std::string_view profile_name);

/// `LongName` for a profile file name whose change log's name would pass `kMaxFileNameBytes` (so no
/// history could be kept beside it); none for one that fits.
[[nodiscard]] std::optional<StoreError> long_name_problem(const ProfileId& id);

// ---- The store interface ----------------------------------------------------------------------------

/// The one interface through which profiles, models, reticles, logs and the folder state are reached.
/// The first thirteen operations are each store's own; the others are shared, written once on top of
/// them. Every operation is synchronous, reads or writes whole files and keeps nothing open once it has
/// returned.
///
/// Another program may work on the same folder. Every shared operation that reads a file, changes it and
/// writes it back (the folder state with the ticks, a change log, a profile being saved) holds the
/// folder's writer lock meanwhile, so the two programs' changes follow one another instead of one
/// undoing the other's.
class ProfileStore {
  public:
    virtual ~ProfileStore() = default;

    /// The folder's writer lock while it lives. Takes made while this store already holds the lock share
    /// it, so an operation may call others that lock too.
    class WriterLock {
      public:
        WriterLock() = default;
        WriterLock(WriterLock&& other) noexcept : store_(std::exchange(other.store_, nullptr)) {}
        WriterLock& operator=(WriterLock&& other) noexcept;
        WriterLock(const WriterLock&) = delete;
        WriterLock& operator=(const WriterLock&) = delete;
        ~WriterLock();

      private:
        friend class ProfileStore;
        explicit WriterLock(ProfileStore* store) : store_(store) {}
        ProfileStore* store_ = nullptr;
    };

    /// Waits for the folder's writer lock and takes it. For callers outside the store that read, change
    /// and write back a file of the folder themselves (a shot log, the models, the ticks).
    [[nodiscard]] StoreResult<WriterLock> lock_writers();

    /// The stamp of a profile file as it is now; none when it is absent or the store keeps no stamps.
    [[nodiscard]] virtual std::optional<FileStamp> stamp_of(const ProfileId& id);

    // Required operations.
    [[nodiscard]] virtual StoreResult<ProfileListing> list() = 0;
    [[nodiscard]] virtual StoreResult<Profile> load(const ProfileId& id) = 0;
    [[nodiscard]] virtual StoreResult<bool> exists(const ProfileId& id) = 0;
    [[nodiscard]] virtual StoreResult<ProfileId> write_profile(const Profile& profile,
                                                               const DisplayUnits& units) = 0;
    [[nodiscard]] virtual StoreStatus delete_file(const ProfileId& id) = 0;
    [[nodiscard]] virtual std::string describe() const = 0;
    // The profiles folder's files: by default its area's.
    [[nodiscard]] virtual StoreResult<std::vector<std::string>> file_names();
    [[nodiscard]] virtual StoreResult<std::optional<Bytes>> read_file(std::string_view name);
    [[nodiscard]] virtual StoreStatus write_file(std::string_view name, const Bytes& bytes,
                                                 std::string_view content_type);
    [[nodiscard]] virtual StoreResult<std::vector<std::string>> names_in(Area area) = 0;
    [[nodiscard]] virtual StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) = 0;
    [[nodiscard]] virtual StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                                               std::string_view content_type) = 0;
    [[nodiscard]] virtual StoreStatus delete_in(Area area, std::string_view name) = 0;

    // Folder state: shared versions for the cloud stores; the local store brings its own.
    [[nodiscard]] virtual StoreResult<FolderState> read_state();
    [[nodiscard]] virtual StoreStatus write_state(const FolderState& state);

    // Shared profile operations.
    /// The file a profile of this name is saved to: its `file_name_for`, unless only the ASCII-only file
    /// that earlier versions gave the name exists and holds a profile of this name, which is then
    /// written in place rather than duplicated.
    [[nodiscard]] StoreResult<ProfileId> file_for(std::string_view name);
    /// Writes the profile's workbook in the folder's units, tells `saved` (and, for a rename, `renamed`)
    /// so that a change-log layer logs the changed fields, and moves an older ".json" file of the same
    /// profile to the workbook. Never refuses an existing file, except with
    /// `seen`: when the file the profile was read from no longer has the stamp it had then, another
    /// program changed it meanwhile and the save is refused with `Changed`, writing nothing.
    /// With `from`, the profile was read from that file (see `SaveFrom`).
    [[nodiscard]] StoreResult<ProfileId> save(const Profile& profile,
                                              const std::optional<SeenFile>& seen = std::nullopt,
                                              const std::optional<SaveFrom>& from = std::nullopt);
    /// As save for a profile that is new here (never removes another file), then ticks it when the folder
    /// has ticked profiles.
    [[nodiscard]] StoreResult<ProfileId> save_new(const Profile& profile);
    /// Removes the profile file and drops it from the profile in use and the ticks.
    [[nodiscard]] StoreStatus delete_profile(const ProfileId& id);
    [[nodiscard]] StoreResult<std::vector<std::string>> selected();
    [[nodiscard]] StoreStatus set_selected(const std::vector<ProfileId>& ids);
    [[nodiscard]] StoreResult<std::optional<DisplayUnits>> units();
    /// The units the folder's problems are told in: its own, else the first units.
    [[nodiscard]] DisplayUnits told_units();
    [[nodiscard]] StoreStatus set_units(const DisplayUnits& units);
    [[nodiscard]] StoreResult<std::optional<ProfileId>> active();
    [[nodiscard]] StoreStatus set_active(const std::optional<ProfileId>& id);
    /// Which file, if any, already takes a profile file name: the id itself, or its older ".json" twin
    /// (saving the id would replace that twin). `own` is the file the profile being saved came from; it
    /// never counts. A save of a new profile, or of one whose name now gives another file, must be
    /// refused with `StoreError::exists` of the id given here.
    [[nodiscard]] StoreResult<std::optional<ProfileId>> taken(
        const ProfileId& id, const std::optional<ProfileId>& own = std::nullopt);
    /// Gives the profile a new name (trimmed) and, when that changes its file name, moves its file, change
    /// log, tick and profile-in-use mark. Refuses a name whose file (or older ".json" file) exists.
    [[nodiscard]] StoreResult<ProfileId> rename(const ProfileId& id, std::string_view new_name);

    /// Notices gathered by the store that the user should see (a damaged state file kept aside);
    /// taking them empties the list.
    [[nodiscard]] virtual std::vector<std::string> take_notices();

    /// Told of every file that a shared operation, or a caller moving files itself, has saved (with the
    /// file's former bytes, none for a new file), and of every file moved to a new name once it is
    /// written there. A layer that records changes over a store listens; a store alone does nothing.
    virtual void saved(Area area, std::string_view name, const std::optional<Bytes>& before,
                       const Bytes& after);
    virtual void renamed(Area area, std::string_view from, std::string_view to);

    /// The store under any layers over it: the store itself unless it is such a layer.
    [[nodiscard]] virtual ProfileStore& underlying() { return *this; }

  protected:
    void add_notice(std::string text) { notices_.push_back(std::move(text)); }

    /// The store's own lock across programs, waited for and taken by the first of nested `lock_writers`
    /// and dropped by the last; nothing to take by default.
    [[nodiscard]] virtual StoreStatus take_writer_lock() { return {}; }
    virtual void drop_writer_lock() {}

    /// A fresh name for keeping a damaged state file aside, not among the `present` names.
    [[nodiscard]] static std::string aside_state_name(const std::vector<std::string>& present);

  private:
    /// `renamed_from`: the file the profile is renamed from; its change log moves once the profile is
    /// written.
    [[nodiscard]] StoreResult<ProfileId> save_impl(const Profile& profile, bool move_older_twin,
                                                   const std::optional<ProfileId>& renamed_from,
                                                   const std::optional<SeenFile>& seen,
                                                   const std::optional<SaveFrom>& from = std::nullopt);
    /// Writes the profile's workbook under the given id rather than the one its name gives.
    [[nodiscard]] StoreResult<ProfileId> write_older_file(const Profile& profile, const DisplayUnits& units,
                                                          const ProfileId& id);

    std::vector<std::string> notices_;
    int writer_lock_depth_ = 0;
};

// ---- The local folder -------------------------------------------------------------------------------

/// How a local store waits for its folder's writer lock while another program holds it: asked each time
/// the lock is found taken, with the base folder and how long this wait has lasted; true waits on for a few
/// milliseconds and asks again, false gives up with `StoreError::busy`.
using LockWait = std::function<bool(const std::filesystem::path& folder, std::chrono::milliseconds waited)>;

/// Sets how the writer locks taken on this thread wait, for as long as the value lives; without one a
/// thread waits until the lock is free.
class LockWaitScope {
  public:
    explicit LockWaitScope(LockWait wait);
    ~LockWaitScope();
    LockWaitScope(const LockWaitScope&) = delete;
    LockWaitScope& operator=(const LockWaitScope&) = delete;

  private:
    LockWait wait_;
    const LockWait* outer_;
};

/// A store over a folder of the local file system. Every whole-file read takes only a regular file of
/// bounded size (the state file 1 MiB, a reticle 512 kB, an older JSON file 16 MiB, a workbook what the
/// workbook reader takes in). Its writer lock is an advisory `flock` on `kLockFileName` in the base
/// folder, which every area lies in: a file of this user made 0600, so no one who can't write the folder
/// can hold it.
class LocalFolderStore final : public ProfileStore {
  public:
    /// Opens the store; removes temporary files that killed writes left in its folders.
    explicit LocalFolderStore(std::filesystem::path folder);
    ~LocalFolderStore() override;
    LocalFolderStore(const LocalFolderStore&) = delete;
    LocalFolderStore& operator=(const LocalFolderStore&) = delete;

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    /// The parent of the profiles folder when that one is named "profiles" (any case), else the folder.
    [[nodiscard]] std::filesystem::path base() const;
    /// The folder of an area.
    [[nodiscard]] std::filesystem::path area_path(Area area) const;

    [[nodiscard]] StoreResult<ProfileListing> list() override;
    [[nodiscard]] StoreResult<Profile> load(const ProfileId& id) override;
    [[nodiscard]] StoreResult<bool> exists(const ProfileId& id) override;
    [[nodiscard]] StoreResult<ProfileId> write_profile(const Profile& profile,
                                                       const DisplayUnits& units) override;
    [[nodiscard]] StoreStatus delete_file(const ProfileId& id) override;
    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] StoreResult<std::vector<std::string>> names_in(Area area) override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) override;
    [[nodiscard]] StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view content_type) override;
    [[nodiscard]] StoreStatus delete_in(Area area, std::string_view name) override;

    [[nodiscard]] StoreResult<FolderState> read_state() override;
    [[nodiscard]] StoreStatus write_state(const FolderState& state) override;

    [[nodiscard]] std::optional<FileStamp> stamp_of(const ProfileId& id) override;

  protected:
    [[nodiscard]] StoreStatus take_writer_lock() override;
    void drop_writer_lock() override;

  private:
    std::filesystem::path folder_;
    UniqueFd lock_;  // the open lock file while this store holds the folder's writer lock
};

/// The local-folder store under any layers over `store`; null for any other store.
[[nodiscard]] LocalFolderStore* local_folder_store(ProfileStore& store);

/// The profile files of a local folder, as a listing starts from: the names of the regular profile files in
/// directory order, and the problems of the names that can't be opened.
struct FolderFiles {
    std::vector<ProfileId> names;
    std::vector<ListedProblem> problems;
};

/// What listings of one local folder keep between them: each file's read by the stamp the file had, so a
/// later listing reads again only the files that changed. Listings on several threads may share it.
class ListingCache {
  public:
    explicit ListingCache(std::filesystem::path folder) : folder_(std::move(folder)) {}

    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }
    /// The read kept for the file when it still has `stamp`.
    [[nodiscard]] std::optional<StoreResult<Profile>> find(const std::string& name,
                                                           const FileStamp& stamp) const;
    void keep(const std::string& name, const FileStamp& stamp, const StoreResult<Profile>& read);
    /// Forgets the files that a complete listing no longer found.
    void keep_only(const std::vector<ProfileId>& names);

  private:
    std::filesystem::path folder_;
    mutable std::mutex lock_;
    std::unordered_map<std::string, std::pair<FileStamp, StoreResult<Profile>>> files_;
};

/// Told how many files a listing has read, of how many; answering false stops the listing there.
using ListingProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// The profile files of a local folder (a directory read, no file opened). Given `stop_past`, the read ends
/// as soon as more names than that are found, the rest of the folder unread.
[[nodiscard]] StoreResult<FolderFiles> profile_files_in(
    const std::filesystem::path& folder, std::size_t stop_past = std::numeric_limits<std::size_t>::max());
/// Reads the files found by `profile_files_in` into a sorted listing, as `LocalFolderStore::list` does,
/// taking unchanged files from `cache` when one is given and keeping what it read there. It touches only
/// the file system, so it may run on any thread beside the store. A listing that `progress` stopped is
/// incomplete: whoever stopped it drops it.
/// Problems are told in `told`, the folder's units.
[[nodiscard]] ProfileListing read_profile_files(const std::filesystem::path& folder, FolderFiles files,
                                                ListingCache* cache = nullptr,
                                                const ListingProgress& progress = {},
                                                const DisplayUnits& told = DisplayUnits{});

// ---- In memory, for tests ---------------------------------------------------------------------------

/// A store held in memory: one map of files per area. The profiles folder and the base folder are
/// separate unless `shared_base` is set. `fault`, when set, is asked before every required operation
/// ("list", "load", "exists", "write_profile", "delete_file", "file_names", "read_file", "write_file",
/// "names_in", "read_in", "write_in", "delete_in") with the area and the name, and its error, if any, is
/// returned instead.
class MemoryStore final : public ProfileStore {
  public:
    using Fault =
        std::function<std::optional<StoreError>(std::string_view op, Area area, std::string_view name)>;

    std::map<Area, std::map<std::string, Bytes>> files;
    std::map<std::string, std::string> content_types;  // "<area number>/<name>" -> last content type
    bool shared_base = false;
    Fault fault;

    [[nodiscard]] StoreResult<ProfileListing> list() override;
    [[nodiscard]] StoreResult<Profile> load(const ProfileId& id) override;
    [[nodiscard]] StoreResult<bool> exists(const ProfileId& id) override;
    [[nodiscard]] StoreResult<ProfileId> write_profile(const Profile& profile,
                                                       const DisplayUnits& units) override;
    [[nodiscard]] StoreStatus delete_file(const ProfileId& id) override;
    [[nodiscard]] std::string describe() const override;
    [[nodiscard]] StoreResult<std::vector<std::string>> file_names() override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_file(std::string_view name) override;
    [[nodiscard]] StoreStatus write_file(std::string_view name, const Bytes& bytes,
                                         std::string_view content_type) override;
    [[nodiscard]] StoreResult<std::vector<std::string>> names_in(Area area) override;
    [[nodiscard]] StoreResult<std::optional<Bytes>> read_in(Area area, std::string_view name) override;
    [[nodiscard]] StoreStatus write_in(Area area, std::string_view name, const Bytes& bytes,
                                       std::string_view content_type) override;
    [[nodiscard]] StoreStatus delete_in(Area area, std::string_view name) override;

  private:
    [[nodiscard]] Area resolve(Area area) const;
    [[nodiscard]] std::optional<StoreError> fail(std::string_view op, Area area, std::string_view name) const;
};

/// Bytes of a text, and the text of bytes (no decoding).
[[nodiscard]] Bytes to_bytes(std::string_view text);
[[nodiscard]] std::string to_text(const Bytes& bytes);

}  // namespace vesk::api
