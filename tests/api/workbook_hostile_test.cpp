// Hand-made hostile workbooks (fuzz/corpus/workbook/hostile-*.xlsx, written by fuzz/corpus/make_hostile.py)
// through every reader of workbooks, each read in a child process so that a crash or an abort shows as such
// and the heap it takes can be bounded.
//
// The bound: reading one of these files (about 1.5 kB each) takes at most kHeapBound of heap at its peak,
// whatever its sheets claim. Under AddressSanitizer the child counts the bytes it has allocated (the
// allocator's own hooks); in a plain build it runs under an address-space limit of its present size plus
// the bound, and any reader that reports running out of memory fails the test.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "api/change_log.h"
#include "api/model_sheet.h"
#include "api/sheet.h"
#include "api/shot_log.h"
#include "api/storage.h"
#include "api/workbook.h"
#include "tests/api/store_fixtures.h"
#include "tests/api/xlsx_fixtures.h"

#if defined(__SANITIZE_ADDRESS__)
#define VESK_COUNT_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESK_COUNT_HEAP 1
#endif
#endif

#ifdef VESK_COUNT_HEAP
// The sanitizer allocator's interface (<sanitizer/allocator_interface.h>, which g++ doesn't install).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace vesk::api {
namespace {

constexpr std::size_t kHeapBound = 8u << 20;

const char* const kHostileFiles[] = {
    "hostile-far-cell.xlsx",
    "hostile-one-part-32-sheets.xlsx",
    "hostile-stray-xfd1048576.xlsx",
    "hostile-formula-no-value.xlsx",
};

Bytes hostile(const std::string& name) {
    std::ifstream in(std::string(VESK_SOURCE_DIR) + "/fuzz/corpus/workbook/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name << " is missing: run fuzz/corpus/make_hostile.py";
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifdef VESK_COUNT_HEAP
std::atomic<std::int64_t> g_heap_now{0};
std::atomic<std::int64_t> g_heap_peak{0};

void count_malloc(const volatile void*, std::size_t size) {
    const std::int64_t now = g_heap_now += static_cast<std::int64_t>(size);
    std::int64_t peak = g_heap_peak.load();
    while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
    }
}

void count_free(const volatile void* p) {
    if (p == nullptr) return;
    g_heap_now -= static_cast<std::int64_t>(__sanitizer_get_allocated_size(p));
}
#else
std::size_t address_space_now() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) * 1024;  // kB
    return 0;
}
#endif

struct ChildResult {
    bool exited = false;  // ended by _exit rather than by a signal
    std::string report;   // what went wrong, one line each; empty when nothing did
    long long peak = -1;  // heap bytes at the peak, when counted
};

// Runs `work` in a forked child within kHeapBound and waits for it to end. `work` gives what went wrong.
ChildResult in_child(const std::function<std::string()>& work) {
    int fds[2];
    if (::pipe(fds) != 0) return {false, "no pipe", -1};
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return {false, "no fork", -1};
    if (child == 0) {
        ::close(fds[0]);
#ifdef VESK_COUNT_HEAP
        __sanitizer_install_malloc_and_free_hooks(count_malloc, count_free);
#else
        const rlimit limit{address_space_now() + kHeapBound, RLIM_INFINITY};
        ::setrlimit(RLIMIT_AS, &limit);
#endif
        // An exception that escapes a reader is reported, never left to the test framework in the child.
        std::string out;
        try {
            out = work();
        } catch (const std::exception& e) {
            out = std::string("an exception escaped: ") + e.what() + "\n";
        } catch (...) {
            out = "an exception escaped\n";
        }
#ifdef VESK_COUNT_HEAP
        out += "\npeak " + std::to_string(g_heap_peak.load());
#endif
        for (std::size_t done = 0; done < out.size();) {
            const ssize_t n = ::write(fds[1], out.data() + done, out.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildResult r;
    r.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (const auto at = text.rfind("\npeak "); at != std::string::npos) {
        r.peak = std::stoll(text.substr(at + 6));
        text.resize(at);
    }
    r.report = text;
    return r;
}

bool out_of_memory(std::string_view message) {
    return message.find("memory") != std::string_view::npos ||
           message.find("bad_alloc") != std::string_view::npos;
}

// Every reader of workbooks on these bytes, as the programs call them; what went wrong, one line each. Any
// result is fine (a form, a model, a log or a clear error) but running out of memory or listing more than a
// few problems.
std::string read_every_way(const Bytes& bytes) {
    std::string report;
    const auto check = [&](std::string_view reader, std::string_view message) {
        if (out_of_memory(message)) report += std::string(reader) + ": " + std::string(message) + "\n";
    };
    const auto check_list = [&](std::string_view reader, const std::vector<std::string>& messages) {
        if (messages.size() > 11) report += std::string(reader) + ": more than 11 problems listed\n";
        for (const auto& m : messages) check(reader, m);
    };

    for (const ReadLimits& limits : {ReadLimits{}, ReadLimits::profile()}) {
        auto book = read_workbook(std::span<const std::uint8_t>(bytes), limits);
        if (!book) {
            check("read_workbook", book.error().message);
        } else {
            for (const SheetData& s : book->sheets) {
                if (!s.readable()) check("read_workbook", *s.error);
                for (const StoredRow& row : s.stored_rows()) (void)row.at(0);
            }
        }
    }
    if (auto form = sheet::read_form(std::span<const std::uint8_t>(bytes)); !form)
        check_list("read_form", form.error());
    if (auto model = model_sheet::read_model(std::span<const std::uint8_t>(bytes)); !model)
        check_list("read_model", model.error());
    (void)change_log::fields(bytes);
    if (auto log = change_log::append(bytes, {{"Note", "a", "b"}}, "2026-03-07", "10:00:00", "test"); !log)
        check("change_log::append", log.error());
    const shot_log::Row row{{"Date", shot_log::Cell::text("2026-03-07")},
                            {"Distance (yd)", shot_log::Cell::number(300)}};
    if (auto log = shot_log::append(bytes, row); !log) check("shot_log::append", log.error());

    // A save whose change log is this file: the log is read and extended, and the save goes through.
    MemoryStore store;
    Profile profile = test::sample_profile("Bound");
    auto id = store.save(profile);
    if (!id) return report + "first save: " + id.error().message() + "\n";
    store.files[Area::Profiles][change_log::log_name(id->text())] = bytes;
    profile.note = "changed";
    if (auto saved = store.save(profile); !saved) report += "save: " + saved.error().message() + "\n";
    return report;
}

TEST(WorkbookHostile, EveryReaderReadsEachHandMadeFileWithinTheBound) {
    for (const char* name : kHostileFiles) {
        const Bytes bytes = hostile(name);
        ASSERT_FALSE(bytes.empty()) << name;
        const ChildResult r = in_child([&] { return read_every_way(bytes); });
        EXPECT_TRUE(r.exited) << name << ": the readers crashed or aborted";
        EXPECT_EQ(r.report, "") << name;
#ifdef VESK_COUNT_HEAP
        ASSERT_GE(r.peak, 0) << name;
        EXPECT_LE(static_cast<std::size_t>(r.peak), kHeapBound) << name << ": peak heap " << r.peak;
#endif
    }
}

// The bytes with the zip claiming `claimed` unpacked bytes for `part`, in its local header and its directory.
Bytes with_claimed_size(const std::string& zip, std::string_view part, std::uint32_t claimed) {
    Bytes bytes(zip.begin(), zip.end());
    const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(bytes[at] | bytes[at + 1] << 8); };
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // (signature, offset of the unpacked size, offset of the name's length, offset of the name)
    const std::array<std::array<std::size_t, 4>, 2> headers{
        {{0x04034b50, 22, 26, 30}, {0x02014b50, 24, 28, 46}}};
    int patched = 0;
    for (std::size_t at = 0; at + 46 < bytes.size(); ++at) {
        for (const auto& [signature, size_at, length_at, name_at] : headers) {
            const std::uint32_t sig = static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16);
            if (sig != signature) continue;
            const std::string_view name(reinterpret_cast<const char*>(bytes.data()) + at + name_at,
                                        u16(at + length_at));
            if (name != part) continue;
            put32(at + size_at, claimed);
            ++patched;
        }
    }
    EXPECT_EQ(patched, 2) << part;
    return bytes;
}

// A zip whose directory claims the wrong unpacked size for the sheet: a claim of many megabytes is not
// trusted with memory, a short one doesn't cut the part, and either way the sheet is refused.
TEST(WorkbookHostile, APartOfAnotherSizeThanItsDirectorySaysIsRefused) {
    std::string rows;
    for (int r = 1; r <= 50; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>1</v></c></row>";
    const std::string zip = vesk::test::make_zip(vesk::test::package({{"Log", vesk::test::sheet_xml(rows)}}));
    for (const std::uint32_t claimed : {20u << 20, 23u << 20, 10u, 0u}) {
        SCOPED_TRACE(claimed);
        const Bytes bytes = with_claimed_size(zip, "xl/worksheets/sheet1.xml", claimed);
        const ChildResult r = in_child([&] { return read_every_way(bytes); });
        EXPECT_TRUE(r.exited) << "the readers crashed or aborted";
        EXPECT_EQ(r.report, "");
#ifdef VESK_COUNT_HEAP
        ASSERT_GE(r.peak, 0);
        EXPECT_LE(static_cast<std::size_t>(r.peak), kHeapBound) << "peak heap " << r.peak;
#endif
        const auto book = read_workbook(std::span<const std::uint8_t>(bytes));
        ASSERT_TRUE(book) << book.error().message;
        ASSERT_EQ(book->sheets.size(), 1u);
        EXPECT_FALSE(book->sheets[0].readable());
        EXPECT_NE(book->sheets[0].error.value_or("").find("xl/worksheets/sheet1.xml"), std::string::npos)
            << book->sheets[0].error.value_or("");
    }
    // The same zip as it was reads.
    const auto book = read_workbook(std::span<const std::uint8_t>(Bytes(zip.begin(), zip.end())));
    ASSERT_TRUE(book) << book.error().message;
    EXPECT_TRUE(book->sheets[0].readable()) << book->sheets[0].error.value_or("");
    EXPECT_EQ(book->sheets[0].cells.size(), 50u);
}

// What each file gives: a fine read where the file is fine, a clear error where it isn't.
TEST(WorkbookHostile, EachFileReadsAsItShould) {
    // Two cells a million rows apart: a used range of three million places, two cells kept.
    ReadLimits sparse;  // for a caller that walks the stored rows only
    sparse.max_used_area = 0;
    const Bytes far_bytes = hostile("hostile-far-cell.xlsx");
    auto book = read_workbook(std::span<const std::uint8_t>(far_bytes), sparse);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheets.size(), 1u);
    const SheetData& far = book->sheets[0];
    EXPECT_TRUE(far.readable()) << far.error.value_or("");
    EXPECT_EQ(far.rows, 1'048'576u);
    EXPECT_EQ(far.cols, 3u);
    EXPECT_EQ(far.cells.size(), 2u);
    // A caller that visits every place of the range is told the sheet is too large.
    book = read_workbook(std::span<const std::uint8_t>(far_bytes));
    ASSERT_TRUE(book);
    EXPECT_TRUE(book->sheets[0].too_large);
    EXPECT_EQ(book->sheets[0].error,
              "sheet \"Change log\" is too large: it spans A1:C1048576, more than 2000000 cells");

    // The log is extended with its one earlier row; its fields are those two rows.
    auto log = change_log::append(far_bytes, {{"Note", "a", "b"}}, "2026-03-07", "10:00:00", "test");
    ASSERT_TRUE(log) << log.error();
    auto rows = read_workbook(std::span<const std::uint8_t>(*log));
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->sheets[0].at(1, 2), CellValue{std::string("2")});  // C1048576, moved up below the header
    EXPECT_EQ(rows->sheets[0].at(2, 2), CellValue{std::string("Note")});
    EXPECT_EQ(change_log::fields(far_bytes), (std::vector<change_log::Field>{{"Change log row 1", "2"}}));

    // 32 sheets on one part: the part is read for the first sheet only.
    book = read_workbook(hostile("hostile-one-part-32-sheets.xlsx"), sparse);
    ASSERT_TRUE(book) << book.error().message;
    ASSERT_EQ(book->sheets.size(), 32u);
    EXPECT_TRUE(book->sheets[0].readable());
    for (std::size_t i = 1; i < 32; ++i) {
        ASSERT_FALSE(book->sheets[i].readable()) << i;
        EXPECT_EQ(*book->sheets[i].error,
                  "sheet \"" + book->sheets[i].name + "\" has the same part as sheet \"Change log\"");
    }
    auto form = sheet::read_form(hostile("hostile-one-part-32-sheets.xlsx"));
    ASSERT_FALSE(form);
    EXPECT_EQ(form.error().front(), "row 1: \"1\" is not a profile field");

    // A stray cell in the sheet's last place: the profile reads.
    form = sheet::read_form(hostile("hostile-stray-xfd1048576.xlsx"));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->name, "Stray cell");
    EXPECT_FALSE(form->twist_right);

    // Formulas that were never calculated are empty cells; one with a value keeps it.
    form = sheet::read_form(hostile("hostile-formula-no-value.xlsx"));
    ASSERT_TRUE(form) << form.error().front();
    EXPECT_EQ(form->name, "Formulas");
    EXPECT_EQ(form->sight_height, "");
    EXPECT_EQ(form->zero_distance, "");
    EXPECT_EQ(form->note, "");
    EXPECT_EQ(form->gun_no, "");
    EXPECT_EQ(form->bullet_name, "2");
}

}  // namespace
}  // namespace vesk::api
