// The stored forms of profiles, held byte for byte: every starter profile and one profile that sets every
// field, as JSON and as profile workbooks in several display units, against the texts kept in
// tests/api/golden/. A change of what the program stores fails here; when it is meant, write the texts again
// with VESK_UPDATE_GOLDEN=1 and look at their difference.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "api/profile.h"
#include "api/sheet.h"
#include "api/starter.h"
#include "api/workbook.h"
#include "tests/support/every_field.h"
#include "tests/support/units.h"

namespace vesk::api {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(VESK_SOURCE_DIR) / "tests" / "api" / "golden" / "profile_files.txt";

// FNV-1a, 64 bits: the same on every machine.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ULL;
    }
    return h;
}

// Every part of a zip package as (name, bytes), in the package's order.
std::vector<std::pair<std::string, std::string>> parts_of(const std::vector<std::uint8_t>& package) {
    std::vector<std::pair<std::string, std::string>> out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(package.data(), package.size(), 0, &err);
    zip_t* za = src == nullptr ? nullptr : zip_open_from_source(src, ZIP_RDONLY, &err);
    if (za == nullptr) {
        if (src != nullptr) zip_source_free(src);
        zip_error_fini(&err);
        ADD_FAILURE() << "not a zip package";
        return out;
    }
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
        std::string data(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (f == nullptr) continue;
        zip_fread(f, data.data(), st.size);
        zip_fclose(f);
        out.emplace_back(st.name, std::move(data));
    }
    zip_close(za);
    zip_error_fini(&err);
    return out;
}

std::string cell_line(const CellValue& cell) {
    if (const auto* d = std::get_if<double>(&cell)) return fmt::format("number {:.17g}", *d);
    if (const auto* s = std::get_if<std::string>(&cell)) return fmt::format("text \"{}\"", *s);
    if (std::holds_alternative<std::monostate>(cell)) return "empty";
    return fmt::format("other {}", display_text(cell));
}

// The texts of one profile: its JSON, then for each set of units its workbook's parts (the document
// properties hold the time of writing and are left out) and, with `cells`, the cells of every sheet but the
// section column, so that a failure shows the field that changed.
std::string stored_texts(const std::string& title, const Profile& profile,
                         const std::vector<std::pair<std::string, DisplayUnits>>& unit_sets, bool cells) {
    std::string out = fmt::format("==== {}\n{}\n", title, profile.to_json_value().dump());
    for (const auto& [units_name, units] : unit_sets) {
        out += fmt::format("---- workbook in {}\n", units_name);
        const auto bytes = sheet::write_profile(profile, units);
        if (!bytes) {
            out += fmt::format("error {}\n", bytes.error());
            continue;
        }
        for (const auto& [name, data] : parts_of(*bytes)) {
            if (name == "docProps/core.xml") continue;
            out += fmt::format("part {} {} bytes {:016x}\n", name, data.size(), fnv1a(data));
        }
        if (!cells) continue;
        const auto book = read_workbook(*bytes);
        if (!book) {
            out += "unreadable\n";
            continue;
        }
        for (const SheetData& s : book->sheets) {
            out += fmt::format("sheet {}\n", s.name);
            for (const StoredRow& row : s.stored_rows()) {
                std::string line = fmt::format("{}", row.row);
                for (const ReadCell& cell : row.cells) {
                    if (s.name != "Profile" || cell.col < 3)
                        line += fmt::format(" | {}", cell_line(cell.value));
                }
                out += line + "\n";
            }
        }
    }
    return out;
}

std::string all_stored_texts() {
    DisplayUnits gauge = test::metric_kmh_wind();
    gauge.diameter = DiaUnit::gauge;
    DisplayUnits caliber = test::metric_mps_wind();
    caliber.diameter = DiaUnit::caliber;
    caliber.distance = DistUnit::ft;
    caliber.pressure = PressUnit::mmhg;
    const std::vector<std::pair<std::string, DisplayUnits>> first_and_metric{
        {"first units", DisplayUnits{}}, {"metric units", test::metric_kmh_wind()}};
    std::string out;
    for (const starter::Load& load : starter::loads()) {
        out += stored_texts(fmt::format("starter {}", load.caliber), starter::to_profile(load),
                            first_and_metric, false);
    }
    out += stored_texts("every field", test::every_field_profile(),
                        {{"first units", DisplayUnits{}},
                         {"metric units", test::metric_kmh_wind()},
                         {"gauge diameter", gauge},
                         {"caliber diameter, feet, mmHg", caliber}},
                        true);
    return out;
}

TEST(ProfileGolden, StarterAndEveryFieldProfilesAreStoredAsBefore) {
    const std::string texts = all_stored_texts();
    if (std::getenv("VESK_UPDATE_GOLDEN") != nullptr) {
        fs::create_directories(kGolden.parent_path());
        std::ofstream(kGolden, std::ios::binary) << texts;
    }
    std::ifstream in(kGolden, std::ios::binary);
    ASSERT_TRUE(in) << kGolden << " is missing; write it with VESK_UPDATE_GOLDEN=1";
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Line by line, so that a failure names the first line that differs.
    std::istringstream now(texts);
    std::istringstream before(kept);
    std::string a;
    std::string b;
    for (int line = 1; std::getline(before, b); ++line) {
        ASSERT_TRUE(std::getline(now, a)) << "line " << line << " is gone: " << b;
        ASSERT_EQ(a, b) << "line " << line;
    }
    EXPECT_FALSE(std::getline(now, a)) << "a line more: " << a;
}

}  // namespace
}  // namespace vesk::api
