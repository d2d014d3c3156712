#include "api/bundle.h"

#include <fmt/core.h>
#include <zip.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "api/sheet.h"
#include "api/strings.h"
#include "api/workbook.h"

namespace vesk::api::bundle {

namespace {

// The zip format's epoch, 1980-01-01 00:00:00, as an MS-DOS date and time: no clock is read for entries.
constexpr zip_uint16_t kDosDate = (0u << 9) | (1u << 5) | 1u;
constexpr zip_uint16_t kDosTime = 0;

// End of central directory of an archive with no entries.
constexpr std::array<std::uint8_t, 22> kEmptyZip{'P', 'K', 5, 6};

constexpr std::array<char16_t, 128> kCp437High{
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

std::string zip_error_text(zip_error_t* error) {
    return zip_error_strerror(error);
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// What is left to unpack from one bundle; every byte that comes out of the zip reader is counted against it.
struct Budget {
    std::size_t left;
    bool exhausted = false;  // the whole read ends
};

// Reads one entry whole, at most its declared size, which is at most the entry cap. The last read past
// the end makes the zip reader check the entry's checksum.
std::expected<Bytes, std::string> read_entry(zip_t* za, zip_uint64_t index, zip_uint64_t declared,
                                             Budget& budget) {
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za, index, 0));
    if (!file) return std::unexpected(std::string(zip_strerror(za)));
    Bytes bytes(static_cast<std::size_t>(declared));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const zip_int64_t n = zip_fread(file.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0) return std::unexpected(std::string(zip_file_strerror(file.get())));
        if (n == 0) return std::unexpected(std::string("the entry is shorter than its header says"));
        if (static_cast<std::size_t>(n) > budget.left) {
            budget.exhausted = true;
            return std::unexpected(std::string());
        }
        budget.left -= static_cast<std::size_t>(n);
        got += static_cast<std::size_t>(n);
    }
    std::uint8_t extra = 0;
    const zip_int64_t tail = zip_fread(file.get(), &extra, 1);
    if (tail < 0) return std::unexpected(std::string(zip_file_strerror(file.get())));
    if (tail > 0) return std::unexpected(std::string("the entry is longer than its header says"));
    return bytes;
}

// What the parts of a workbook declare they unpack to, from its central directory alone; 0 for bytes that
// aren't a zip (the workbook reader then says what is wrong with them).
std::uint64_t declared_parts(const Bytes& workbook) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(workbook.data(), workbook.size(), 0, &error);
    zip_t* opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (opened == nullptr) {
        if (source) zip_source_free(source);
        return 0;
    }
    std::unique_ptr<zip_t, ZipCloser> za(opened);
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t k = 0; k < count; ++k) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), static_cast<zip_uint64_t>(k), 0, &st) == 0 &&
            (st.valid & ZIP_STAT_SIZE)) {
            total = st.size > UINT64_MAX - total ? UINT64_MAX : total + st.size;  // sizes come from anyone
        }
    }
    return total;
}

}  // namespace

std::string cp437_to_utf8(std::string_view raw) {
    std::string out;
    out.reserve(raw.size() * 2);
    for (const char ch : raw) {
        const auto b = static_cast<unsigned char>(ch);
        append_utf8(out, b < 0x80 ? b : kCp437High[b - 0x80]);
    }
    return out;
}

namespace {

using Entries = std::vector<std::pair<std::string, Bytes>>;

// The archive of these entries, named as given: each compressed with Deflate at level 6 and stamped with
// the zip format's epoch.
std::expected<Bytes, std::string> make_archive(const Entries& entries) {
    if (entries.empty()) return Bytes(kEmptyZip.begin(), kEmptyZip.end());

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (target == nullptr) {
        std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (za == nullptr) {
        std::string text = zip_error_text(&error);
        zip_error_fini(&error);
        zip_source_free(target);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    zip_source_keep(target);  // the archive's bytes are read from it after closing
    const auto fail = [&](std::string text) -> std::expected<Bytes, std::string> {
        zip_discard(za);
        zip_source_free(target);
        return std::unexpected(std::move(text));
    };

    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
        if (source == nullptr) return fail(zip_strerror(za));
        const zip_int64_t index = zip_file_add(za, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return fail(zip_strerror(za));
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 6) != 0 ||
            zip_file_set_dostime(za, i, kDosTime, kDosDate, 0) != 0) {
            return fail(zip_strerror(za));
        }
    }
    int closed = 0;
    {
        const std::lock_guard<std::mutex> held(libc_time_lock());
        closed = zip_close(za);
    }
    if (closed != 0) return fail(zip_strerror(za));

    Bytes out;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_open(target) != 0) {
        std::string text = zip_error_strerror(zip_source_error(target));
        zip_source_free(target);
        return std::unexpected(text);
    }
    if (zip_source_stat(target, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
        out.resize(static_cast<std::size_t>(st.size));
        std::size_t got = 0;
        while (got < out.size()) {
            const zip_int64_t n = zip_source_read(target, out.data() + got, out.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        out.resize(got);
    }
    zip_source_close(target);
    zip_source_free(target);
    if (out.empty()) return std::unexpected(std::string("the zip writer gave no data"));
    return out;
}

// Archives of the entries, each at most `max_zip_bytes`: one when they fit in one, else the entries split in
// halves, in order, until every part does. An entry that fits in no archive of its own is refused.
std::expected<void, std::string> add_archives(Entries entries, const ZipLimits& limits,
                                              std::vector<Bytes>& out) {
    auto zip = make_archive(entries);
    if (!zip) return std::unexpected(zip.error());
    if (zip->size() <= limits.max_zip_bytes) {
        out.push_back(std::move(*zip));
        return {};
    }
    if (entries.size() < 2) {
        return std::unexpected(fmt::format("{} makes a .zip of over {} MB, more than an import takes back in",
                                           entries.empty() ? std::string() : entries.front().first,
                                           limits.max_zip_bytes / 1'048'576u));
    }
    const auto half = static_cast<std::ptrdiff_t>(entries.size() / 2);
    Entries second(std::make_move_iterator(entries.begin() + half), std::make_move_iterator(entries.end()));
    entries.erase(entries.begin() + half, entries.end());
    if (auto first = add_archives(std::move(entries), limits, out); !first) return first;
    return add_archives(std::move(second), limits, out);
}

}  // namespace

std::expected<std::vector<Bytes>, std::string> export_parts(const std::vector<Profile>& profiles,
                                                            const DisplayUnits& units,
                                                            const ZipProgress& progress,
                                                            const ZipLimits& limits) {
    // Entry names are made only of letters, digits and '-' (the profile file-name rule), so no name can
    // point outside the folder it is extracted to; they are flagged UTF-8 for names in other scripts. They
    // stay apart across the parts, as they would in one archive.
    std::vector<Bytes> parts;
    Entries part;
    std::uint64_t unpacked = 0;  // of the part being filled, counted as the import counts it
    std::set<std::string> taken;
    std::size_t done = 0;
    for (const auto& profile : profiles) {
        if (progress && !progress(done, profiles.size())) {
            return std::unexpected(std::string("the export was stopped"));
        }
        ++done;
        std::string name = file_name_for(profile.name).text();
        if (taken.contains(name)) {
            const std::string stem = name.substr(0, name.size() - 5);
            for (unsigned counter = 2;; ++counter) {
                name = fmt::format("{}-{}.xlsx", stem, counter);
                if (!taken.contains(name)) break;
            }
        }
        taken.insert(name);
        auto workbook = sheet::write_profile(profile, units);
        if (!workbook) return std::unexpected(workbook.error());
        if (workbook->size() > kMaxEntryBytes) {
            return std::unexpected(fmt::format("{} is over {} MB, more than an import takes back in", name,
                                               kMaxEntryBytes / 1'048'576u));
        }
        // The entry, then what its workbook's parts declare.
        const std::uint64_t size = workbook->size() + declared_parts(*workbook);
        if (size > limits.max_unpacked_bytes) {
            return std::unexpected(fmt::format("{} unpacks to over {} MB, more than an import takes back in",
                                               name, limits.max_unpacked_bytes / 1'048'576u));
        }
        if (!part.empty() &&
            (part.size() >= limits.max_entries || unpacked + size > limits.max_unpacked_bytes)) {
            if (auto added = add_archives(std::exchange(part, {}), limits, parts); !added)
                return std::unexpected(added.error());
            unpacked = 0;
        }
        unpacked += size;
        part.emplace_back(std::move(name), std::move(*workbook));
    }
    if (!part.empty() || parts.empty()) {
        if (auto added = add_archives(std::move(part), limits, parts); !added)
            return std::unexpected(added.error());
    }
    return parts;
}

std::expected<Bytes, std::string> export_zip(const std::vector<Profile>& profiles, const DisplayUnits& units,
                                             const ZipProgress& progress, const ZipLimits& limits) {
    // What the import would refuse is refused here, before the user keeps a backup that can't be restored.
    if (profiles.size() > limits.max_entries) {
        return std::unexpected(fmt::format(
            "{} profiles are more than a .zip takes back in: at most {} profiles go into one .zip",
            profiles.size(), limits.max_entries));
    }
    auto parts = export_parts(profiles, units, progress, limits);
    if (!parts) return std::unexpected(parts.error());
    if (parts->size() != 1) {
        return std::unexpected(
            fmt::format("{} profiles take {} .zip files for an import to take them back in", profiles.size(),
                        parts->size()));
    }
    return std::move(parts->front());
}

std::expected<ZipImport, std::string> read_zip(const Bytes& bytes, const ZipLimits& limits,
                                               const ZipProgress& progress) {
    if (bytes.size() > limits.max_zip_bytes) {
        return std::unexpected(fmt::format("the .zip is over {} MB", limits.max_zip_bytes / 1'048'576u));
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        std::string text = fmt::format("not a .zip file: {}", zip_error_text(&error));
        zip_error_fini(&error);
        return std::unexpected(text);
    }
    zip_t* opened = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (opened == nullptr) {
        std::string text = fmt::format("not a .zip file: {}", zip_error_text(&error));
        zip_error_fini(&error);
        zip_source_free(source);
        return std::unexpected(text);
    }
    zip_error_fini(&error);
    std::unique_ptr<zip_t, ZipCloser> za(opened);

    const std::string too_many = fmt::format("the .zip holds over {} entries", limits.max_entries);
    const std::string too_much =
        fmt::format("the .zip unpacks to over {} MB", limits.max_unpacked_bytes / 1'048'576u);
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    if (count < 0 || static_cast<std::uint64_t>(count) > limits.max_entries) return std::unexpected(too_many);

    // First the central directory alone: what each entry is and what reading it would unpack. A bundle whose
    // entries to read declare more than the budget is refused before anything is unpacked.
    struct Planned {
        zip_uint64_t index;
        std::string entry;
        std::string base;
        std::optional<zip_uint64_t> read_size;  // none: a problem without reading
        std::string problem;
    };
    std::vector<Planned> plan;
    std::uint64_t declared_total = 0;
    for (zip_int64_t k = 0; k < count; ++k) {
        const auto index = static_cast<zip_uint64_t>(k);
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), index, ZIP_FL_ENC_RAW, &st) != 0) {
            return std::unexpected(std::string(zip_strerror(za.get())));
        }
        if (!(st.valid & ZIP_STAT_NAME) || st.name == nullptr) {
            return std::unexpected(fmt::format("entry {} has no name", k + 1));
        }
        const std::string_view raw(st.name);
        if (raw.ends_with("/") || raw.ends_with("\\")) continue;

        // The name is a label for messages and a hint of the format, never a path.
        std::string entry = is_valid_utf8(raw) ? std::string(raw) : cp437_to_utf8(raw);
        const auto slash = entry.rfind('/');
        std::string base = slash == std::string::npos ? entry : entry.substr(slash + 1);
        if (base.starts_with(".") || entry.starts_with("__MACOSX/") || base.starts_with("~$")) continue;

        Planned step{index, std::move(entry), std::move(base), std::nullopt, {}};
        if (!step.base.ends_with(".xlsx") && !step.base.ends_with(".json")) {
            step.problem = "not a profile file (.xlsx or .json)";
        } else if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntryBytes) {
            step.problem = "file too big";
        } else {
            step.read_size = st.size;
            declared_total += st.size;
            if (declared_total > limits.max_unpacked_bytes) return std::unexpected(too_much);
        }
        plan.push_back(std::move(step));
    }

    // Then the entries themselves; the budget counts what actually comes out, whatever the headers declared.
    ZipImport result;
    Budget budget{limits.max_unpacked_bytes};
    for (std::size_t done = 0; done < plan.size(); ++done) {
        const Planned& step = plan[done];
        if (progress && !progress(done, plan.size()))
            return std::unexpected(std::string("the read was stopped"));
        if (!step.read_size) {
            result.problems.push_back({step.entry, step.problem});
            continue;
        }
        auto content = read_entry(za.get(), step.index, *step.read_size, budget);
        if (budget.exhausted) return std::unexpected(too_much);
        if (!content) {
            result.problems.push_back({step.entry, content.error()});
            continue;
        }
        // A workbook inside the bundle is a zip of its own: the workbook reader caps each of its parts and
        // their total again, and what its parts declare counts against the bundle's budget too, so a bundle
        // of small workbooks that each unpack to megabytes is refused as well.
        if (step.base.ends_with(".xlsx")) {
            const std::uint64_t parts = declared_parts(*content);
            if (parts > budget.left) return std::unexpected(too_much);
            budget.left -= static_cast<std::size_t>(parts);
        }
        auto profile = parse_profile(ProfileId(step.base), *content);
        if (profile) {
            result.profiles.push_back({step.entry, std::move(*profile)});
        } else if (profile.error().kind != StoreError::Kind::ShotLog) {
            result.problems.push_back({step.entry, profile.error().message()});
        }
    }
    if (progress) (void)progress(plan.size(), plan.size());
    return result;
}

StoreResult<std::string> free_name(ProfileStore& store, std::string_view name) {
    const std::string trimmed(trim_ws(name));
    const auto taken = [&store](const std::string& candidate) -> StoreResult<bool> {
        auto found = store.file_for(candidate);
        if (!found) return std::unexpected(found.error());
        const ProfileId id = std::move(*found);
        auto there = store.exists(id);
        if (!there || *there) return there;
        const auto older = legacy_id(id);
        if (!older) return false;
        return store.exists(*older);
    };
    auto first = taken(trimmed);
    if (!first) return std::unexpected(first.error());
    if (!*first) return trimmed;
    for (unsigned counter = 2;; ++counter) {
        std::string candidate = fmt::format("{} ({})", trimmed, counter);
        auto used = taken(candidate);
        if (!used) return std::unexpected(used.error());
        if (!*used) return candidate;
    }
}

StoreResult<std::vector<ProfileId>> save_imported(ProfileStore& store, const std::vector<Profile>& profiles) {
    std::vector<ProfileId> ids;
    ids.reserve(profiles.size());
    for (const auto& profile : profiles) {
        Profile copy = profile;
        auto name = free_name(store, profile.name);
        if (!name) return std::unexpected(name.error());
        copy.name = std::move(*name);
        auto id = store.save_new(copy);
        if (!id) return std::unexpected(id.error());
        ids.push_back(std::move(*id));
    }
    return ids;
}

}  // namespace vesk::api::bundle
