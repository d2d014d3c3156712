/*
 * Checks that profiles exported into .zip bundles come back through the import unchanged, and that
 * archives over a limit, damaged or full of foreign files are refused or reported as expected. The
 * helpers at the top build archives in memory with libzip directly, so a test can use names, sizes
 * and contents the exporter does not produce. Tests then hand the bytes to `read_zip` and look at
 * two lists, the profiles read and the problem entries, or at the one error that refuses the whole
 * bundle. The last test goes past the archive to saving imported profiles in an in-memory store.
 */
#include "api/bundle.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "api/workbook.h"
#include "store_fixtures.h"

namespace vesk::api::bundle {
namespace {

using test::profile_json;
using test::sample_profile;
using test::ScratchFolder;

// What `make_zip` needs to write one entry. A `raw_name` ending in '/' makes a folder entry, whose
// bytes are not used. The name must not be empty, since its last character is looked at.
struct Entry {
    std::string raw_name;
    Bytes bytes;
    bool store_only = false;  // no compression, so a test can damage the data
    bool cp437 = false;       // name without the UTF-8 flag
};

// The bytes of the archive being written into `target`, after closing it.
Bytes archive_bytes(zip_source_t* target) {
    // Call this only after `zip_close` has succeeded, as the finished archive reaches the source
    // at that point. The size is taken from the source itself, and the free at the end drops the
    // reference the caller took with `zip_source_keep`, so `target` must not be used afterwards.
    zip_stat_t st;
    zip_stat_init(&st);
    zip_source_open(target);
    zip_source_stat(target, &st);
    Bytes out(static_cast<std::size_t>(st.size));
    zip_source_read(target, out.data(), out.size());
    zip_source_close(target);
    zip_source_free(target);
    return out;
}

// A zip made with libzip directly, so names and contents can be anything.
Bytes make_zip(const std::vector<Entry>& entries) {
    // The new archive is written to a growing memory buffer rather than a file. Every entry is
    // added first; libzip compresses and writes them all in `zip_close`.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    // Closing the archive releases its own reference to the source. This extra one keeps the
    // buffer alive so that `archive_bytes` can still read it.
    zip_source_keep(target);
    for (const auto& e : entries) {
        // The last argument 0 leaves ownership with the caller: libzip keeps a pointer and reads
        // the bytes during `zip_close`, so `entries` has to stay unchanged until then.
        zip_source_t* s = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        const auto index =
            e.raw_name.back() == '/'
                ? zip_dir_add(za, e.raw_name.c_str(), ZIP_FL_ENC_UTF_8)
                : zip_file_add(za, e.raw_name.c_str(), s, e.cp437 ? ZIP_FL_ENC_CP437 : ZIP_FL_ENC_UTF_8);
        // `zip_file_add` takes over the source when it succeeds, but a folder entry has no data
        // and `zip_dir_add` never receives it, so it is released here.
        if (e.raw_name.back() == '/') zip_source_free(s);
        EXPECT_GE(index, 0) << e.raw_name;
        // Stored data appears byte for byte in the archive, which lets a test find a piece of text
        // there and change it.
        if (e.store_only) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    return archive_bytes(target);
}

// A zip of `count` entries "0{suffix}", "1{suffix}" …, each `size` zero bytes. The zeros are deflated once
// and the compressed data copied into every entry, so hundreds of megabytes of content take milliseconds to
// make.
Bytes zeros_zip(std::size_t count, std::size_t size, const std::string& suffix) {
    // Only this one entry is really compressed. `one` must outlive `source`, which reads from its
    // memory without owning it.
    const Bytes one = make_zip({{"zeros", Bytes(size, 0)}});
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* from = zip_source_buffer_create(one.data(), one.size(), 0, &error);
    zip_t* source = zip_open_from_source(from, ZIP_RDONLY, &error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* za = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    zip_source_keep(target);
    for (std::size_t i = 0; i < count; ++i) {
        // `ZIP_FL_COMPRESSED` passes the deflated data through as it is, and the start 0 with
        // length -1 takes the whole entry. The data is fetched when `za` is closed, not here.
        zip_source_t* copy = zip_source_zip(za, source, 0, ZIP_FL_COMPRESSED, 0, -1);
        EXPECT_GE(zip_file_add(za, (std::to_string(i) + suffix).c_str(), copy, ZIP_FL_ENC_UTF_8), 0);
    }
    EXPECT_EQ(zip_close(za), 0);
    // This has to come after `zip_close(za)`, because the copied entries are read out of `source`
    // during that call. Nothing in it was changed, so it is discarded rather than closed.
    zip_discard(source);
    return archive_bytes(target);
}

// Sets the unpacked size that an archive's headers (local and central) declare for its entries.
void declare_size(Bytes& zip, std::uint32_t size) {
    // Writes the four bytes lowest first, as zip headers hold their numbers: 100 becomes 64 00 00
    // 00 in hex.
    const auto put = [&zip, size](std::size_t at) {
        for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<std::uint8_t>(size >> (8 * i));
    };
    // Headers are found by their four-byte signatures. The bound is written as `at + 4 <= size`
    // because `size - 4` would wrap round to a huge number for fewer than four bytes.
    for (std::size_t at = 0; at + 4 <= zip.size(); ++at) {
        if (zip[at] != 'P' || zip[at + 1] != 'K') continue;
        if (zip[at + 2] == 3 && zip[at + 3] == 4) put(at + 22);  // local header
        if (zip[at + 2] == 1 && zip[at + 3] == 2) put(at + 24);  // central directory
    }
}

// Makes the same workbook file that a profile is saved as. A failure is recorded against the
// running test and gives empty bytes, so the test goes on to its own checks instead of reading a
// missing value.
Bytes workbook_bytes(const Profile& p) {
    auto file = profile_file(p, DisplayUnits{});
    EXPECT_TRUE(file.has_value());
    return file ? file->second : Bytes{};
}

// A proper workbook that holds no profile, only a sheet of another kind. The import is expected to
// pass over it without calling it a problem.
Bytes shot_log() {
    WorkbookPlan spec;
    spec.add_sheet("Shot log").text(0, 0, "Date");
    return *write_workbook(spec);
}

// Error output is merged into the normal output, so a failed command shows its message in the test
// report. The exit status is not returned, so callers judge by the text; a command that can't be
// started gives an empty string.
std::string run(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// Lists the names in archive order and also checks that each entry is deflated. An archive that
// can't be opened gives an empty list, which then fails the caller's comparison.
std::vector<std::string> entry_names(const Bytes& zip) {
    std::vector<std::string> names;
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    zip_error_fini(&error);
    if (za == nullptr) {
        // A failed open leaves the source with the caller, while a successful one hands it to the
        // archive, where `zip_discard` releases it. That is why only this path frees it.
        zip_source_free(src);
        return names;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
    }
    zip_discard(za);
    return names;
}

TEST(BundleExport, NamesAndReadBack) {
    // The names are picked to collide. The second "My Load" takes my-load-2, which is also the
    // plain file name of "My Load 2", so that third profile has to move on to my-load-2-2.
    const std::vector<Profile> profiles = {sample_profile("My Load"), sample_profile("My Load"),
                                           sample_profile("My Load 2"), sample_profile("\u03b1\u03b2")};
    const auto zip = export_zip(profiles, test::other_units());
    ASSERT_TRUE(zip.has_value()) << zip.error();
    // A name without ASCII letters keeps its own, as its file does.
    EXPECT_EQ(entry_names(*zip), (std::vector<std::string>{"my-load.xlsx", "my-load-2.xlsx",
                                                           "my-load-2-2.xlsx", "\xCE\xB1\xCE\xB2.xlsx"}));

    const auto back = read_zip(*zip);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(back->problems.empty());
    ASSERT_EQ(back->profiles.size(), 4u);
    EXPECT_EQ(back->profiles[1].entry, "my-load-2.xlsx");
    EXPECT_EQ(back->profiles[2].profile.name, "My Load 2");
    EXPECT_EQ(back->profiles[3].entry, "\xCE\xB1\xCE\xB2.xlsx");
    EXPECT_EQ(back->profiles[3].profile.name, "\u03b1\u03b2");
    // 792 m/s is about 2598.4 fps, written as 2598 and read back as about 791.87 m/s. Rounding to
    // whole fps can shift a speed by at most 0.5 fps, or 0.1524 m/s, so 0.2 covers it.
    EXPECT_NEAR(back->profiles[0].profile.bullet.muzzle_velocity_mps, 792, 0.2);  // whole fps in the workbook

    // Exporting no profiles is a success, and the resulting archive must itself be readable, with
    // neither profiles nor problems in it.
    const auto empty = export_zip({}, DisplayUnits{});
    ASSERT_TRUE(empty.has_value());
    const auto none = read_zip(*empty);
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->profiles.empty());
    EXPECT_TRUE(none->problems.empty());
}

// Whatever the program exports, it imports: the bundle of the largest folder exported reads back whole, and
// one profile more is refused before anything is written.
TEST(BundleExport, TheLargestFolderExportedReadsBackWholeAndOneMoreIsRefusedFirst) {
    std::vector<Profile> profiles;
    profiles.reserve(kMaxProfiles + 1);
    for (std::size_t i = 0; i < kMaxProfiles; ++i)
        profiles.push_back(sample_profile(fmt::format("Load {}", i)));
    const auto zip = export_zip(profiles, DisplayUnits{});
    ASSERT_TRUE(zip.has_value()) << zip.error();
    const auto back = read_zip(*zip);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_TRUE(back->problems.empty());
    ASSERT_EQ(back->profiles.size(), kMaxProfiles);
    // The numbering starts at 0, so the last name is one below the count. Finding it at the back
    // shows that the end of the list was neither cut off nor moved.
    EXPECT_EQ(back->profiles.back().profile.name, fmt::format("Load {}", kMaxProfiles - 1));

    profiles.push_back(sample_profile("One more"));
    std::size_t written = 0;
    // The callback always agrees to go on, so the refusal can't come from it. A count still at
    // zero shows that the number of profiles was checked before any progress was reported.
    const auto refused = export_zip(profiles, DisplayUnits{}, [&written](std::size_t, std::size_t) {
        ++written;
        return true;
    });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(refused.error(),
              fmt::format("{} profiles are more than a .zip takes back in: at most {} profiles "
                          "go into one .zip",
                          kMaxProfiles + 1, kMaxProfiles));
}

TEST(BundleExport, ABundleItsImportWouldRefuseIsNeverMade) {
    const std::vector<Profile> profiles(3, sample_profile("Load"));
    const auto whole = export_zip(profiles, DisplayUnits{});
    ASSERT_TRUE(whole.has_value());
    // Limits just under what these three make, one at a time: each is told, and nothing comes out.
    ASSERT_TRUE(read_zip(*whole).has_value());
    struct Case {
        ZipLimits limits;
        std::string error;
    };
    // Each case sets one limit and leaves the others at their defaults, so only that limit can be
    // the cause. A limit of 1 byte is told as "over 0 MB" because the message gives whole
    // megabytes. In the last case two of the three workbooks still fit into one archive, hence 2
    // files.
    const std::vector<Case> cases = {
        {{.max_entries = 2},
         "3 profiles are more than a .zip takes back in: at most 2 profiles go into one .zip"},
        {{.max_unpacked_bytes = 1}, "load.xlsx unpacks to over 0 MB, more than an import takes back in"},
        // The workbooks carry the time they were written, so a later export of the same profiles may deflate
        // a few bytes shorter: the limit stays below that wobble.
        {{.max_zip_bytes = whole->size() - 256},
         "3 profiles take 2 .zip files for an import to take them back in"},
    };
    for (const auto& c : cases) {
        const auto refused = export_zip(profiles, DisplayUnits{}, {}, c.limits);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), c.error);
        // The same limits refuse the bundle made without them.
        EXPECT_FALSE(read_zip(*whole, c.limits).has_value());
    }
}

// Any folder can be backed up: above what one .zip takes back in, the export comes in parts, each of which
// the import takes back whole, together holding every profile in order.
TEST(BundleExport, MoreThanOneZipTakesComesInPartsThatEachImport) {
    std::vector<Profile> profiles;
    // The fourth profile repeats the name "Load 0". With three entries to a part it lands in the
    // second part while its twin is in the first, so the test sees whether file names stay
    // distinct across parts.
    for (int i = 0; i < 7; ++i)
        profiles.push_back(sample_profile(i == 3 ? "Load 0" : fmt::format("Load {}", i)));
    // The size of a one-profile bundle gives the byte limit below: one and a half times that holds
    // one profile but not two, so seven profiles need seven parts.
    const auto one = export_zip({profiles.front()}, DisplayUnits{});
    ASSERT_TRUE(one.has_value());
    struct Case {
        std::string what;
        ZipLimits limits;
        std::vector<std::size_t> sizes;
    };
    const std::vector<Case> cases = {
        {"entries", {.max_entries = 3}, {3, 3, 1}},
        {"zip bytes", {.max_zip_bytes = one->size() + one->size() / 2}, {1, 1, 1, 1, 1, 1, 1}},
        {"all in one", {}, {7}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto parts = export_parts(profiles, DisplayUnits{}, {}, c.limits);
        ASSERT_TRUE(parts.has_value()) << parts.error();
        ASSERT_EQ(parts->size(), c.sizes.size());
        std::vector<std::string> back;
        // Shared by all parts of a case, so that unpacking every part into the same folder would
        // not replace one file with another. `insert` gives false in `second` for a name already
        // seen.
        std::set<std::string> entries;
        for (std::size_t k = 0; k < parts->size(); ++k) {
            // Each part is read alone and under the limits it was made for, since a user may
            // import just one of them.
            const auto read = read_zip((*parts)[k], c.limits);
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_TRUE(read->problems.empty());
            EXPECT_EQ(read->profiles.size(), c.sizes[k]);
            for (const auto& found : read->profiles) {
                EXPECT_TRUE(entries.insert(found.entry).second) << found.entry << " twice";
                back.push_back(found.profile.name);
            }
        }
        EXPECT_EQ(back, (std::vector<std::string>{"Load 0", "Load 1", "Load 2", "Load 0", "Load 4", "Load 5",
                                                  "Load 6"}));
    }
}

TEST(BundleExport, OpensInUnzipAndOpenpyxl) {
    ScratchFolder scratch;
    const auto zip =
        export_zip({sample_profile("My Load"), sample_profile("Other \u00b7 Load")}, DisplayUnits{});
    ASSERT_TRUE(zip.has_value());
    const auto path = scratch.path() / "bundle.zip";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // disk before unzip opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip->data()), static_cast<std::streamsize>(zip->size()));
    const std::string listing = run("/usr/bin/unzip -l " + path.string());
    // Entries carry a fixed time, the earliest a zip's date field can hold, instead of the time of
    // the export.
    EXPECT_NE(listing.find("1980-01-01 00:00   my-load.xlsx"), std::string::npos) << listing;
    EXPECT_NE(listing.find("other-load.xlsx"), std::string::npos) << listing;
    const std::string tested = run("/usr/bin/unzip -t " + path.string());
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;

    const auto script = scratch.path() / "check.py";
    // Opens each entry with a second, independent reader and prints the heading cell A1 and the
    // value in column B of row 2, the profile's name. The script's output is compared whole, so
    // even a Python warning fails the test.
    std::ofstream(script)
        << "import io, sys, zipfile, openpyxl\n"
           "z = zipfile.ZipFile(sys.argv[1])\n"
           "for n in z.namelist():\n"
           "    wb = openpyxl.load_workbook(io.BytesIO(z.read(n)))\n"
           "    ws = wb['Profile']\n"
           "    print(n, ws['A1'].value, [r[1].value for r in ws.iter_rows(min_row=2, max_row=2)])\n";
    const std::string out = run(std::string(VESK_PYTHON) + " " + script.string() + " " + path.string());
    EXPECT_EQ(out, "my-load.xlsx Field ['My Load']\nother-load.xlsx Field ['Other \u00b7 Load']\n") << out;
}

TEST(BundleRead, SizeAndFormatRefusals) {
    // 50 MB here means 50 x 1,048,576 = 52,428,800 bytes, and this is one byte more. The zeros are
    // no zip either, so getting this message shows that size is checked before format.
    EXPECT_EQ(read_zip(Bytes(52'428'801, 0)).error(), "the .zip is over 50 MB");
    const auto text = read_zip(to_bytes("just some text"));
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().rfind("not a .zip file: ", 0), 0u) << text.error();
    // Something must follow the prefix, namely the reason; its wording is left open.
    EXPECT_GT(text.error().size(), std::string("not a .zip file: ").size());
    // Exactly the limit is accepted (and then isn't a zip).
    const auto at_limit = read_zip(Bytes(52'428'800, 0));
    ASSERT_FALSE(at_limit.has_value());
    EXPECT_EQ(at_limit.error().rfind("not a .zip file: ", 0), 0u);
}

TEST(BundleRead, WhichEntriesAreRead) {
    const Bytes good = workbook_bytes(sample_profile("A"));
    // Thirteen entries with three outcomes. Three are read as profiles and four are told as
    // problems. The other six are passed over in silence: the folder, the three dot files (one of
    // them under __MACOSX), the "~$" lock file and the shot log.
    const auto zip = make_zip({
        {"Loads/a.xlsx", good},
        {"Loads/", {}},
        {".DS_Store", to_bytes("x")},
        {"__MACOSX/Loads/._a.xlsx", to_bytes("x")},
        {"~$a.xlsx", to_bytes("x")},
        {"notes.txt", to_bytes("x")},
        {"a.XLSX", good},
        {"Loads/.hidden.xlsx", good},
        {"log 2026-01-01.xlsx", shot_log()},
        {"bad.xlsx", to_bytes("PK not really")},
        {"old.json", to_bytes(profile_json("Old One"))},
        {"../../escape.json", to_bytes(profile_json("Far"))},
        {"\x81"
         "ber.txt",
         to_bytes("x"), false, true},
    });
    const auto read = read_zip(zip);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->profiles.size(), 3u);
    EXPECT_EQ(read->profiles[0].entry, "Loads/a.xlsx");
    EXPECT_EQ(read->profiles[0].profile.name, "A");
    EXPECT_EQ(read->profiles[1].entry, "old.json");
    EXPECT_EQ(read->profiles[2].entry, "../../escape.json");  // a label only; nothing is written
    ASSERT_EQ(read->problems.size(), 4u);
    EXPECT_EQ(read->problems[0], (EntryProblem{"notes.txt", "not a profile file (.xlsx or .json)"}));
    // The extension is matched by case: this entry holds the same good workbook as Loads/a.xlsx
    // and is turned down for its name alone.
    EXPECT_EQ(read->problems[1], (EntryProblem{"a.XLSX", "not a profile file (.xlsx or .json)"}));
    EXPECT_EQ(read->problems[2].entry, "bad.xlsx");
    EXPECT_EQ(read->problems[2].text.rfind("bad.xlsx is not a valid profile: ", 0), 0u)
        << read->problems[2].text;
    // The name was stored as the single byte 0x81, which is "ü" in code page 437. The problem must
    // carry it as UTF-8, so that it can be shown like any other name.
    EXPECT_EQ(read->problems[3], (EntryProblem{"\u00fc"
                                               "ber.txt",
                                               "not a profile file (.xlsx or .json)"}));
}

TEST(BundleRead, ProgressCountsTheEntriesTakenAndCanStopTheRead) {
    const Bytes good = workbook_bytes(sample_profile("A"));
    // Skipped entries are not counted; a problem entry is.
    const auto zip = make_zip({{"a.xlsx", good},
                               {".DS_Store", to_bytes("x")},
                               {"notes.txt", to_bytes("x")},
                               {"b.json", to_bytes(profile_json("B"))}});
    std::vector<std::pair<std::size_t, std::size_t>> told;
    // Three of the four entries count, so the total is 3. The callback is told before each of them
    // and once more at the end, which makes four calls, from 0 to 3.
    const auto read = read_zip(zip, {}, [&](std::size_t done, std::size_t total) {
        told.emplace_back(done, total);
        return true;
    });
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->profiles.size(), 2u);
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));

    // Stopped before the second entry: nothing more is read, and nothing is given back.
    told.clear();
    const auto stopped = read_zip(zip, {}, [&](std::size_t done, std::size_t total) {
        told.emplace_back(done, total);
        // True for 0 and false for 1, so the read stops at the second call, when the first entry
        // is already done.
        return done < 1;
    });
    ASSERT_FALSE(stopped.has_value());
    EXPECT_EQ(stopped.error(), "the read was stopped");
    EXPECT_EQ(told, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}}));
}

TEST(BundleRead, EntrySizeLimitAndDamage) {
    // The entry limit is 5 x 1,048,576 = 5,242,880 bytes, tried here at one byte over and exactly
    // on it. Both are only spaces, so the one on the limit gets through the size check and then
    // fails as JSON, which gives a different problem text.
    const Bytes just_over(5'242'881, ' ');
    const Bytes at_limit(5'242'880, ' ');
    const auto zip = make_zip({{"big.json", just_over}, {"edge.json", at_limit}});
    const auto read = read_zip(zip);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->problems.size(), 2u);
    EXPECT_EQ(read->problems[0], (EntryProblem{"big.json", "file too big"}));
    EXPECT_EQ(read->problems[1].entry, "edge.json");
    EXPECT_NE(read->problems[1].text, "file too big");
    EXPECT_EQ(read->problems[1].text.rfind("edge.json is not a valid profile: ", 0), 0u)
        << read->problems[1].text;

    // A stored entry whose data was changed fails its checksum: a problem, and the other entries still count.
    const std::string json = profile_json("Damaged");
    // The entry to be damaged is stored without compression, as otherwise the marker could not be
    // found in the archive's bytes.
    Bytes damaged = make_zip({{"d.json", to_bytes(json), true}, {"ok.json", to_bytes(profile_json("Fine"))}});
    const std::string marker = "Damaged";
    // Changing one letter of the name keeps the length and leaves the JSON well formed, so nothing
    // but the checksum can give the change away.
    const auto at = std::search(damaged.begin(), damaged.end(), marker.begin(), marker.end());
    ASSERT_NE(at, damaged.end());
    *at = 'd';
    const auto read_damaged = read_zip(damaged);
    ASSERT_TRUE(read_damaged.has_value()) << read_damaged.error();
    ASSERT_EQ(read_damaged->problems.size(), 1u);
    EXPECT_EQ(read_damaged->problems[0].entry, "d.json");
    EXPECT_NE(read_damaged->problems[0].text.find("CRC"), std::string::npos)
        << read_damaged->problems[0].text;
    ASSERT_EQ(read_damaged->profiles.size(), 1u);
    EXPECT_EQ(read_damaged->profiles[0].profile.name, "Fine");
}

TEST(BundleRead, WorkbookInsideAnEntryKeepsItsOwnCaps) {
    // An entry under 5 MiB that is a workbook whose sheet part inflates far beyond the workbook reader's
    // cap: a problem, not a crash or an out-of-memory.
    Bytes huge_sheet;
    const std::string head =
        "<?xml version=\"1.0\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
        "<sheetData>";
    huge_sheet.insert(huge_sheet.end(), head.begin(), head.end());
    // 20 MiB of spaces between the tags are legal XML and deflate to very little, which keeps the
    // entry small while the sheet is huge.
    huge_sheet.resize(huge_sheet.size() + (20u << 20), ' ');
    const std::string tail = "</sheetData></worksheet>";
    huge_sheet.insert(huge_sheet.end(), tail.begin(), tail.end());
    // The parts refer to one another as in a real workbook: the sheet "Profile" names rId1, and
    // the relationships part points rId1 at worksheets/sheet1.xml, the padded one.
    const Bytes inner = make_zip({
        {"[Content_Types].xml", to_bytes("<?xml version=\"1.0\"?><Types/>")},
        {"xl/workbook.xml",
         to_bytes("<?xml version=\"1.0\"?><workbook "
                  "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"Profile\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>")},
        {"xl/_rels/workbook.xml.rels",
         to_bytes("<?xml version=\"1.0\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
                  "Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/></Relationships>")},
        {"xl/worksheets/sheet1.xml", huge_sheet},
    });
    // Were the workbook itself over the entry limit, it would be reported as too big and its inner
    // parts would never come into play.
    ASSERT_LT(inner.size(), kMaxEntryBytes);
    const auto read = read_zip(make_zip({{"bomb.xlsx", inner}}));
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_TRUE(read->profiles.empty());
    ASSERT_EQ(read->problems.size(), 1u);
    EXPECT_EQ(read->problems[0].text.rfind("bomb.xlsx is not a valid profile: ", 0), 0u)
        << read->problems[0].text;
}

TEST(BundleRead, CapsOnEntriesAndUnpackedBytesComeFromTheDirectory) {
    // One entry too many, even of nothing, refuses the whole bundle; the cap itself is read.
    std::vector<Entry> many(kMaxEntries, Entry{"", {}, true});
    for (std::size_t i = 0; i < many.size(); ++i) many[i].raw_name = std::to_string(i) + ".txt";
    const auto at_cap = read_zip(make_zip(many));
    ASSERT_TRUE(at_cap.has_value()) << at_cap.error();
    EXPECT_EQ(at_cap->problems.size(), kMaxEntries);
    // The one entry too many is a folder. It would be passed over when reading, yet it counts
    // towards the cap on entries.
    many.push_back({"Loads/", {}});
    EXPECT_EQ(read_zip(make_zip(many)).error(), fmt::format("the .zip holds over {} entries", kMaxEntries));

    // Profile files of 5 MiB of zeros, one more than the cap takes: refused from the directory, before any is
    // unpacked.
    const std::size_t over = kMaxUnpackedBytes / kMaxEntryBytes + 1;
    const Bytes bomb = zeros_zip(over, kMaxEntryBytes, ".json");
    // The archive itself is under 1 MiB, far from the limit on its own size, so only the declared
    // unpacked sizes can cause the refusal.
    ASSERT_LT(bomb.size(), 1u << 20);
    EXPECT_EQ(read_zip(bomb).error(), fmt::format("the .zip unpacks to over {} MB", kMaxUnpackedBytes >> 20));

    // Entries that are never read don't count: other files, and profile files over the entry cap.
    const auto skipped = read_zip(zeros_zip(over, kMaxEntryBytes, ".txt"));
    ASSERT_TRUE(skipped.has_value()) << skipped.error();
    EXPECT_EQ(skipped->problems.size(), over);
    const auto too_big = read_zip(zeros_zip(over, kMaxEntryBytes + 1, ".xlsx"));
    ASSERT_TRUE(too_big.has_value()) << too_big.error();
    EXPECT_EQ(too_big->problems.size(), over);
    EXPECT_EQ(too_big->problems.front(), (EntryProblem{"0.xlsx", "file too big"}));
}

TEST(BundleRead, UnpackedBytesAtTheCapAndHeadersThatLie) {
    const ZipLimits limits{.max_entries = 10, .max_unpacked_bytes = 1u << 20};
    struct Case {
        std::size_t count;
        std::size_t size;
        bool refused;
    };
    // Four times 256 KiB is 1,048,576 bytes, exactly the cap, and is taken; one byte more in each
    // makes 1,048,580 and is refused. Eleven entries of one byte break only the limit of 10
    // entries.
    for (const Case c : {Case{4, 256u << 10, false}, Case{4, (256u << 10) + 1, true}, Case{11, 1, true}}) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        const auto read = read_zip(zeros_zip(c.count, c.size, ".json"), limits);
        if (c.refused) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), c.count > limits.max_entries ? "the .zip holds over 10 entries"
                                                                 : "the .zip unpacks to over 1 MB");
        } else {
            ASSERT_TRUE(read.has_value()) << read.error();
            EXPECT_EQ(read->problems.size(), c.count);  // zeros aren't profiles
        }
    }

    // Small workbooks whose parts unpack to 300 KiB each: what their parts declare counts too.
    const Bytes inner = make_zip({{"xl/workbook.xml", Bytes(300u << 10, ' ')}});
    // Keeps the entries' own sizes out of the result: four of them stay under 16 KiB in all. What
    // matters is the parts inside, 900 KiB for three workbooks and 1200 KiB for four, against a
    // cap of 1024 KiB.
    ASSERT_LT(inner.size(), 4096u);
    const auto three = read_zip(make_zip({{"0.xlsx", inner}, {"1.xlsx", inner}, {"2.xlsx", inner}}), limits);
    ASSERT_TRUE(three.has_value()) << three.error();
    EXPECT_EQ(three->problems.size(), 3u);
    const auto four = read_zip(
        make_zip({{"0.xlsx", inner}, {"1.xlsx", inner}, {"2.xlsx", inner}, {"3.xlsx", inner}}), limits);
    ASSERT_FALSE(four.has_value());
    EXPECT_EQ(four.error(), "the .zip unpacks to over 1 MB");

    // Headers that declare 100 bytes for 4 MiB each: each entry stops just past what it declared and becomes
    // a problem; nothing near the 16 MiB they hold is unpacked, so the cap is never reached.
    Bytes liar = zeros_zip(4, 4u << 20, ".json");
    // Done on the finished archive, since libzip writes the true sizes. The four entries now
    // declare 400 bytes together, so the check of the directory lets them through and the mismatch
    // shows only while unpacking.
    declare_size(liar, 100);
    const auto read = read_zip(liar, limits);
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->problems.size(), 4u);
    EXPECT_EQ(read->problems[0], (EntryProblem{"0.json", "the entry is longer than its header says"}));
}

TEST(BundleImport, FreeNameAndSaveImported) {
    MemoryStore empty;
    // Spaces around the name are trimmed, and a name nobody uses is given back without a number.
    EXPECT_EQ(*free_name(empty, "  My Load "), "My Load");

    MemoryStore older;
    older.files[Area::Profiles]["my-load.json"] = to_bytes(profile_json("My Load"));
    EXPECT_EQ(*free_name(older, "  My Load "), "My Load (2)");
    // This file belongs to a profile called "My Load 2", but "My Load (2)" would be saved under
    // the same file name. The free name therefore skips to (3): the file names decide as well as
    // the profile names.
    older.files[Area::Profiles]["my-load-2.xlsx"] = workbook_bytes(sample_profile("My Load 2"));
    EXPECT_EQ(*free_name(older, "My Load"), "My Load (3)");

    MemoryStore store;
    // Both profiles have the same name, so the second must take account of the first, saved a
    // moment before in the same call.
    const auto ids = save_imported(store, {sample_profile("My Load"), sample_profile("My Load")});
    ASSERT_TRUE(ids.has_value()) << ids.error().message();
    EXPECT_EQ(*ids, (std::vector<ProfileId>{ProfileId("my-load.xlsx"), ProfileId("my-load-2.xlsx")}));
    EXPECT_EQ(store.load(ProfileId("my-load.xlsx"))->name, "My Load");
    EXPECT_EQ(store.load(ProfileId("my-load-2.xlsx"))->name, "My Load (2)");
    // Nothing already there is overwritten.
    const Bytes first = store.files[Area::Profiles]["my-load.xlsx"];
    const auto third = save_imported(store, {sample_profile("My Load")});
    ASSERT_TRUE(third.has_value());
    EXPECT_EQ(*third, (std::vector<ProfileId>{ProfileId("my-load-3.xlsx")}));
    EXPECT_EQ(store.files[Area::Profiles]["my-load.xlsx"], first);

    // The first error ends the import; earlier saves stay.
    MemoryStore failing;
    // Makes one step fail: asking whether b.xlsx exists. Every other operation gets no error, so A
    // is saved, B stops the import and C is never reached.
    failing.fault = [](std::string_view op, Area, std::string_view name) -> std::optional<StoreError> {
        if (op == "exists" && name == "b.xlsx") return StoreError::cloud("offline");
        return std::nullopt;
    };
    const auto partial =
        save_imported(failing, {sample_profile("A"), sample_profile("B"), sample_profile("C")});
    ASSERT_FALSE(partial.has_value());
    EXPECT_EQ(partial.error().message(), "online storage: offline");
    EXPECT_TRUE(failing.files[Area::Profiles].contains("a.xlsx"));
    EXPECT_FALSE(failing.files[Area::Profiles].contains("c.xlsx"));
}

}  // namespace
}  // namespace vesk::api::bundle
