// Zip bundles of profiles: a standard zip archive holding one profile workbook per profile. Exporting
// makes one from a set of profiles; reading takes any zip apart into profiles and per-entry problems;
// saving the chosen ones into a store never overwrites anything. Entry names are only labels: nothing
// here touches a file system path.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "api/profile.h"
#include "api/storage.h"
#include "api/units.h"

namespace vesk::api::bundle {

/// The largest folder exported whole: 5,000 profiles. The import's limits below are sized so that the
/// bundle of such a folder reads back: a profile's workbook takes 7 to 8 kB in the bundle and its parts
/// declare about 30 kB more, so 5,000 of them come to some 40 MB and 190 MB, inside the caps with room for
/// profiles with long drag curves.
inline constexpr std::size_t kMaxProfiles = 5'000;
/// Largest bundle read: 50 MiB.
inline constexpr std::size_t kMaxZipBytes = 50u * 1'048'576u;
/// Largest entry read: 5 MiB, judged first by the declared size.
inline constexpr std::size_t kMaxEntryBytes = 5u * 1'048'576u;
/// Most entries a bundle may hold, folders and skipped files included: one per profile of the largest
/// folder exported.
inline constexpr std::size_t kMaxEntries = kMaxProfiles;
/// Most bytes unpacked from one bundle: the entries read and what the parts of their workbooks declare, all
/// together: 400 MiB. Entries are unpacked one at a time, so this bounds the work, not the memory.
inline constexpr std::size_t kMaxUnpackedBytes = 400u * 1'048'576u;

/// What `read_zip` takes on from one bundle, and so what `export_zip` makes at most; tests lower the caps
/// to make small archives.
struct ZipLimits {
    std::size_t max_entries = kMaxEntries;
    std::size_t max_unpacked_bytes = kMaxUnpackedBytes;
    std::size_t max_zip_bytes = kMaxZipBytes;
};

/// One readable profile of a bundle, with its entry's full name inside the archive.
struct ImportedProfile {
    std::string entry;
    Profile profile;
};

/// One entry that can't be used, with the reason.
struct EntryProblem {
    std::string entry;
    std::string text;
    friend bool operator==(const EntryProblem&, const EntryProblem&) = default;
};

/// What a bundle holds, in archive order.
struct ZipImport {
    std::vector<ImportedProfile> profiles;
    std::vector<EntryProblem> problems;
};

/// Told before each entry is taken how many of the bundle's entries are done, of how many; answering false
/// stops the read, which then gives the error "the read was stopped".
using ZipProgress = std::function<bool(std::size_t done, std::size_t total)>;

/// The bytes of a zip archive with each profile's workbook in `units`, named by its file name (a second
/// of the same name gets "-2", "-3" …), or the workbook or zip writer's error text. `progress` is told
/// before each workbook is written; answering false stops the export with the error "the export was
/// stopped". A bundle that `read_zip` would refuse under the same limits is never made: more profiles than
/// entries are refused before anything is written, and a bundle that grows past a cap is refused as soon as
/// it does, each with a message saying so.
[[nodiscard]] std::expected<Bytes, std::string> export_zip(const std::vector<Profile>& profiles,
                                                           const DisplayUnits& units,
                                                           const ZipProgress& progress = {},
                                                           const ZipLimits& limits = {});

/// Every profile into zip archives each of which `read_zip` takes back whole under `limits`: one archive
/// while they fit in one, else as few parts as they fill in order (at most `max_entries` profiles, and what
/// they unpack to and the archive's size within their caps). Entry names stay apart across the parts. The
/// workbook or zip writer's error text, or the name of a profile that fits in no archive of its own;
/// `progress` as for `export_zip`.
[[nodiscard]] std::expected<std::vector<Bytes>, std::string> export_parts(
    const std::vector<Profile>& profiles, const DisplayUnits& units, const ZipProgress& progress = {},
    const ZipLimits& limits = {});

/// Reads a bundle: "the .zip is over 50 MB", "not a .zip file: {}", "the .zip holds over 5000 entries", "the
/// .zip unpacks to over 400 MB", or the zip reader's message for an entry that can't be opened; otherwise the
/// profiles and the problems of single entries. The entry count and the declared sizes are checked before
/// anything is unpacked.
[[nodiscard]] std::expected<ZipImport, std::string> read_zip(const Bytes& bytes, const ZipLimits& limits = {},
                                                             const ZipProgress& progress = {});

/// A name under which a new profile meets no existing file: the trimmed name, else "{} (2)", "{} (3)" …
[[nodiscard]] StoreResult<std::string> free_name(ProfileStore& store, std::string_view name);

/// Saves each profile as a new one under a free name; gives the ids in order, or the first error
/// (profiles saved before it stay).
[[nodiscard]] StoreResult<std::vector<ProfileId>> save_imported(ProfileStore& store,
                                                                const std::vector<Profile>& profiles);

/// Text of raw bytes in code page 437 (the zip format's name encoding without the UTF-8 flag).
[[nodiscard]] std::string cp437_to_utf8(std::string_view raw);

}  // namespace vesk::api::bundle
