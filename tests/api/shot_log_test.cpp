#include "api/shot_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "api/workbook.h"
#include "store_fixtures.h"

namespace vesk::api::shot_log {
namespace {

using test::sample_profile;
using test::ScratchFolder;

constexpr LocalStamp kMarch7{2026, 3, 7, 8, 5, 9};
constexpr LocalStamp kMarch8{2026, 3, 8, 17, 0, 0};

Shot shot_at(double distance_m) {
    Shot shot;
    shot.distance_m = distance_m;
    shot.wind_speed_mps = 4;
    shot.wind_from_deg = 90;
    return shot;
}

const Cell* find(const Row& row, std::string_view header) {
    for (const auto& [h, c] : row) {
        if (h == header) return &c;
    }
    return nullptr;
}

double number_at(const Row& row, std::string_view header) {
    const Cell* c = find(row, header);
    EXPECT_NE(c, nullptr) << header;
    if (c == nullptr || !c->is_number()) {
        ADD_FAILURE() << header << " is not a number";
        return 0;
    }
    return std::get<double>(c->value);
}

Bytes workbook(const std::vector<std::string>& sheets) {
    WorkbookPlan spec;
    for (const auto& name : sheets) spec.add_sheet(name).text(0, 0, "Date");
    auto bytes = write_workbook(spec);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? *bytes : Bytes{};
}

Workbook read(const Bytes& bytes) {
    auto book = read_workbook(std::span<const std::uint8_t>(bytes));
    EXPECT_TRUE(book.has_value());
    return book ? *book : Workbook{};
}

// Header texts of row 1 and the number of used rows of the log's sheet.
std::vector<std::string> headers_of(const Bytes& bytes) {
    const auto book = read(bytes);
    const SheetData* sheet = book.find("Shot log");
    std::vector<std::string> out;
    if (sheet == nullptr) return out;
    for (std::uint32_t c = 0; c < sheet->cols; ++c) out.push_back(display_text(sheet->at(0, c)));
    return out;
}

std::string run_python(const std::string& script) {
    ScratchFolder scratch;
    const auto path = scratch.path() / "check.py";
    std::ofstream(path) << script;
    const std::string command = std::string(VESK_PYTHON) + " " + path.string() + " 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

TEST(ShotLogNames, SafeNameAndFileName) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Match/Load: 1.  ", "Match-Load- 1"},
        {". . .", "Shot log"},
        {"", "Shot log"},
        {"a\\b*c?d\"e<f>g|h", "a-b-c-d-e-f-g-h"},
        {"Tab\there", "Tab-here"},
        {"C1\u0085ctl", "C1-ctl"},
        {"Ünïcödé Лоад", "Ünïcödé Лоад"},
        {"..hidden", "hidden"},
        {"../../etc/passwd", "-..-etc-passwd"},
    };
    for (const auto& [name, safe] : cases) EXPECT_EQ(safe_name(name), safe) << name;
    EXPECT_EQ(log_file_name("  Match/Load: 1.  ", kMarch7), "Match-Load- 1 2026-03-07.xlsx");
    EXPECT_EQ(log_file_name(". .", kMarch7), "Shot log 2026-03-07.xlsx");
    EXPECT_EQ(date_text(LocalStamp{987, 1, 2, 0, 0, 0}), "0987-01-02");
    EXPECT_EQ(time_text(kMarch7), "08:05:09");
}

TEST(ShotLogNames, Candidates) {
    const std::vector<std::string> names = {
        "Load A 2026-03-04.xlsx",  "Load A 2026-01-02.xlsx", "Load A 2026-1-2.xlsx",
        "Load A 2026-01-02.XLSX",  "load a 2026-01-02.xlsx", "Load A 2026-01-02 (2).xlsx",
        "Load AB 2026-01-02.xlsx", "Load A 2026x01-02.xlsx", "Load A 20a6-01-02.xlsx",
        "Load A 9999-99-99.xlsx",  "Load B 2026-01-02.xlsx",
    };
    EXPECT_EQ(candidates(names, " Load A "),
              (std::vector<std::string>{"Load A 2026-01-02.xlsx", "Load A 2026-03-04.xlsx",
                                        "Load A 9999-99-99.xlsx"}));
    EXPECT_TRUE(candidates({}, "Load A").empty());
}

TEST(ShotLogNames, CompassAndWidths) {
    const std::pair<double, std::string_view> points[] = {
        {0, "N"},   {90, "E"},  {11.25, "NNE"}, {348.7, "NNW"}, {348.75, "N"}, {359, "N"},
        {360, "N"}, {-90, "W"}, {180, "S"},     {202.5, "SSW"}, {-11.25, "N"}, {720 + 45, "NE"},
    };
    for (const auto& [deg, name] : points) EXPECT_EQ(compass_name(deg), name) << deg;
    EXPECT_DOUBLE_EQ(column_width("Date"), 10);
    EXPECT_DOUBLE_EQ(column_width("Elevation (MIL, + up)"), 21 * 0.9);
    EXPECT_DOUBLE_EQ(column_width("Wind from (\u00b0)"), 13 * 0.9);  // characters, not bytes
    EXPECT_DOUBLE_EQ(column_width(std::string(40, 'x')), 28);
}

TEST(ShotLogRow, ColumnsAndRounding) {
    Profile profile = sample_profile("Load A");
    profile.note = "1,5";
    profile.gun_no = "3:00";
    const Shot shot = shot_at(500);
    const auto solution = shot.solve(profile);
    ASSERT_TRUE(solution.has_value());

    for (const bool moa : {false, true}) {
        SCOPED_TRACE(moa ? "MOA" : "MIL");
        const auto r = row(profile, shot, moa, DisplayUnits{}, kMarch7, std::nullopt);
        ASSERT_TRUE(r.has_value()) << r.error().message();
        ASSERT_EQ(r->size(), 3u + 40u + 14u);
        EXPECT_EQ((*r)[0], (std::pair<std::string, Cell>{"Date", Cell::text("2026-03-07")}));
        EXPECT_EQ((*r)[1], (std::pair<std::string, Cell>{"Time", Cell::text("08:05:09")}));
        EXPECT_EQ((*r)[2], (std::pair<std::string, Cell>{"Entry", Cell::text("Log Shot")}));
        EXPECT_EQ((*r)[3].first, "Profile name");
        EXPECT_EQ((*r)[3].second, Cell::text("Load A"));
        EXPECT_EQ((*r)[42].first, "Zero altitude (ft)");
        // A field text that reads as a number is a number; others stay text.
        EXPECT_EQ(*find(*r, "Note"), Cell::number(1.5));
        EXPECT_EQ(*find(*r, "Gun #"), Cell::text("3:00"));

        std::vector<std::string> tail;
        for (std::size_t i = 43; i < r->size(); ++i) tail.push_back((*r)[i].first);
        const std::string a = moa ? "MOA" : "MIL";
        EXPECT_EQ(tail,
                  (std::vector<std::string>{
                      "Distance (yd)", "Velocity adjustment (%)", "Wind speed (mph)", "Wind from (\u00b0)",
                      "Wind from (compass)", "Elevation (" + a + ", + up)", "Elevation (clicks, + up)",
                      "Windage (" + a + ", + right)", "Windage (clicks, + right)", "Time of flight (s)",
                      "Velocity (fps)", "Energy (ft\u00b7lb)", "Drop (in)", "Drift (in)"}));

        const double unit = moa ? 0.0002908882086657216 : 0.001;
        const int decimals = moa ? 1 : 2;
        const double elevation = solution->elevation_rad / unit;
        EXPECT_EQ(number_at(*r, "Elevation (" + a + ", + up)"), *parse(num(decimals, elevation)));
        EXPECT_EQ(number_at(*r, "Elevation (clicks, + up)"), std::round(solution->elevation_rad / 0.0001));
        EXPECT_EQ(number_at(*r, "Windage (clicks, + right)"), std::round(solution->windage_rad / 0.0001));
        EXPECT_EQ(number_at(*r, "Distance (yd)"), *parse(num(1, 500 / 0.9144)));
        EXPECT_EQ(number_at(*r, "Wind speed (mph)"), *parse(num(1, 4 / 0.44704)));
        EXPECT_EQ(number_at(*r, "Wind from (\u00b0)"), 90);
        EXPECT_EQ(*find(*r, "Wind from (compass)"), Cell::text("E"));
        EXPECT_EQ(number_at(*r, "Time of flight (s)"), *parse(num(3, solution->time_s)));
        EXPECT_EQ(number_at(*r, "Velocity (fps)"), *parse(num(0, solution->velocity_mps / 0.3048)));
        EXPECT_EQ(number_at(*r, "Energy (ft\u00b7lb)"), *parse(num(0, solution->energy_j / 1.3558179483)));
        EXPECT_EQ(number_at(*r, "Drop (in)"), *parse(num(1, solution->drop_m / 0.0254)));
        EXPECT_EQ(number_at(*r, "Velocity adjustment (%)"), 0);
    }

    // Metric units, no wind, a faster load and a truing.
    DisplayUnits metric = test::other_units();
    metric.velocity = SpeedUnit::mps;
    metric.length = LenUnit::mm;
    metric.wind = WindUnit::kmh;
    Shot calm = shot_at(300);
    calm.wind_speed_mps = 0;
    calm.velocity_factor = 1.025;
    const auto t = row(profile, calm, false, metric, kMarch7, TruingValues{std::nullopt, 0.456, -0.123});
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ((*t)[2].second, Cell::text("Truing"));
    EXPECT_EQ(*find(*t, "Wind from (compass)"), Cell::text(""));
    EXPECT_EQ(number_at(*t, "Velocity adjustment (%)"), 2.5);
    EXPECT_NE(find(*t, "Distance (m)"), nullptr);
    EXPECT_NE(find(*t, "Wind speed (km/h)"), nullptr);
    EXPECT_NE(find(*t, "Energy (J)"), nullptr);
    EXPECT_NE(find(*t, "Drift (mm)"), nullptr);
    ASSERT_GE(t->size(), 3u);
    const auto n = t->size();
    EXPECT_EQ((*t)[n - 3], (std::pair<std::string, Cell>{"Hit elevation (MIL, + high)", Cell::number(0.46)}));
    EXPECT_EQ((*t)[n - 2], (std::pair<std::string, Cell>{"Hit windage (MIL, + right)", Cell::number(-0.12)}));
    EXPECT_EQ((*t)[n - 1], (std::pair<std::string, Cell>{"Trued velocity (m/s)", Cell::text("")}));
    const auto trued = row(profile, calm, true, DisplayUnits{}, kMarch7, TruingValues{800.04, 1.26, 0});
    ASSERT_TRUE(trued.has_value());
    EXPECT_EQ(trued->back(), (std::pair<std::string, Cell>{"Trued velocity (fps)", Cell::number(2624.8)}));
    EXPECT_EQ(number_at(*trued, "Hit elevation (MOA, + high)"), 1.3);
}

TEST(ShotLogRow, SolverFailureIsReportedAsSuch) {
    MemoryStore store;
    const auto logged =
        log_shot(store, sample_profile("Load A"), shot_at(100'000), false, DisplayUnits{}, kMarch7);
    ASSERT_FALSE(logged.has_value());
    EXPECT_EQ(logged.error().kind, StoreError::Kind::Profile);
    EXPECT_EQ(logged.error().message().rfind("online storage", 0), std::string::npos);
    EXPECT_NE(logged.error().message().find("beyond max range"), std::string::npos)
        << logged.error().message();
    EXPECT_TRUE(store.files.empty());
}

TEST(ShotLogAppend, MergesHeadersAndDropsBlankRows) {
    const Row first = {{"Date", Cell::text("2026-03-07")}, {"Distance (yd)", Cell::number(100)}};
    const Row second = {{"Date", Cell::text("2026-03-08")}, {"Distance (m)", Cell::number(91.4)}};
    const auto one = append(std::nullopt, first);
    ASSERT_TRUE(one.has_value()) << one.error();
    EXPECT_EQ(one->row_number, 1u);
    const auto two = append(one->bytes, second);
    ASSERT_TRUE(two.has_value()) << two.error();
    EXPECT_EQ(two->row_number, 2u);
    EXPECT_EQ(headers_of(two->bytes), (std::vector<std::string>{"Date", "Distance (yd)", "Distance (m)"}));
    const auto book = read(two->bytes);
    const SheetData* sheet = book.find("Shot log");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->at(1, 1), CellValue(100.0));
    EXPECT_EQ(sheet->at(1, 2), CellValue());
    EXPECT_EQ(sheet->at(2, 1), CellValue());
    EXPECT_EQ(sheet->at(2, 2), CellValue(91.4));

    // A log someone edited: a blank row between entries, headers with blanks around them, other values.
    WorkbookPlan spec;
    auto& s = spec.add_sheet("Shot log");
    s.text(0, 0, " Date ");
    s.text(0, 1, "Note");
    s.text(1, 0, "2026-01-01");
    s.boolean(1, 1, true);
    s.text(3, 0, "2026-01-02");
    s.number(3, 1, 7);
    auto edited = write_workbook(spec);
    ASSERT_TRUE(edited.has_value());
    const auto three = append(*edited, first);
    ASSERT_TRUE(three.has_value()) << three.error();
    EXPECT_EQ(three->row_number, 3u);
    EXPECT_EQ(headers_of(three->bytes), (std::vector<std::string>{"Date", "Note", "Distance (yd)"}));
    const auto book3 = read(three->bytes);
    const SheetData* s3 = book3.find("Shot log");
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(s3->rows, 4u);
    EXPECT_EQ(s3->at(1, 1), CellValue(std::string("Yes")));  // a truth value survives as text
    EXPECT_EQ(s3->at(2, 1), CellValue(7.0));
    EXPECT_EQ(s3->at(3, 0), CellValue(std::string("2026-03-07")));

    // Errors.
    const auto not_book = append(to_bytes("PK but no zip"), first);
    ASSERT_FALSE(not_book.has_value());
    EXPECT_EQ(not_book.error().rfind("not a spreadsheet: ", 0), 0u) << not_book.error();
    const auto no_sheet = append(workbook({"Profile"}), first);
    ASSERT_FALSE(no_sheet.has_value());
    EXPECT_EQ(no_sheet.error(), "no sheet named \"Shot log\"");

    // One stray cell in the far corner: the log is refused as too large, naming its sheet, not as missing.
    WorkbookPlan stray;
    auto& far = stray.add_sheet("Shot log");
    far.text(0, 0, "Date");
    far.text(1'048'575, 16'383, "x");
    auto stray_bytes = write_workbook(stray);
    ASSERT_TRUE(stray_bytes.has_value());
    const auto too_large = append(*stray_bytes, first);
    ASSERT_FALSE(too_large.has_value());
    EXPECT_EQ(too_large.error().rfind("sheet \"Shot log\" is too large: ", 0), 0u) << too_large.error();
}

TEST(ShotLogAppend, IsShotLog) {
    EXPECT_TRUE(is_shot_log(workbook({"Profile", "Shot log"})));
    EXPECT_FALSE(is_shot_log(workbook({"shot log"})));
    EXPECT_FALSE(is_shot_log(workbook({"Shot log "})));
    EXPECT_FALSE(is_shot_log(to_bytes("Shot log")));
    EXPECT_FALSE(is_shot_log(Bytes{}));
}

TEST(ShotLogEntry, FirstAndLaterEntries) {
    MemoryStore store;
    const Profile profile = sample_profile("Load A");
    const auto first = log_shot(store, profile, shot_at(500), false, DisplayUnits{}, kMarch7);
    ASSERT_TRUE(first.has_value()) << first.error().message();
    EXPECT_EQ(first->file, "Load A 2026-03-07.xlsx");
    EXPECT_EQ(first->message, "Shot 1 logged");
    EXPECT_EQ(first->row_number, 1u);
    ASSERT_TRUE(store.files[Area::ShotLogs].contains("Load A 2026-03-07.xlsx"));
    EXPECT_EQ(store.content_types["4/Load A 2026-03-07.xlsx"], kWorkbookContentType);

    // A later day, other units and MOA: same file, new columns at the right.
    const auto second = log_truing(store, profile, shot_at(500), true, test::other_units(), kMarch8,
                                   TruingValues{std::nullopt, 0.5, 0.25});
    ASSERT_TRUE(second.has_value()) << second.error().message();
    EXPECT_EQ(second->file, "Load A 2026-03-07.xlsx");
    EXPECT_EQ(second->message, "Truing logged (row 2)");
    EXPECT_EQ(store.files[Area::ShotLogs].size(), 1u);
    const auto headers = headers_of(store.files[Area::ShotLogs]["Load A 2026-03-07.xlsx"]);
    const auto yd = std::find(headers.begin(), headers.end(), "Distance (yd)");
    const auto m = std::find(headers.begin(), headers.end(), "Distance (m)");
    const auto moa = std::find(headers.begin(), headers.end(), "Elevation (MOA, + up)");
    ASSERT_NE(yd, headers.end());
    ASSERT_NE(m, headers.end());
    ASSERT_NE(moa, headers.end());
    EXPECT_LT(yd, m);
    EXPECT_EQ(headers.back(), "Trued velocity (fps)");
    const auto book = read(store.files[Area::ShotLogs]["Load A 2026-03-07.xlsx"]);
    const SheetData* sheet = book.find("Shot log");
    ASSERT_NE(sheet, nullptr);
    const auto col_m = static_cast<std::uint32_t>(m - headers.begin());
    const auto col_yd = static_cast<std::uint32_t>(yd - headers.begin());
    EXPECT_EQ(sheet->at(1, col_m), CellValue());
    EXPECT_EQ(sheet->at(2, col_yd), CellValue());
    EXPECT_EQ(sheet->at(2, col_m), CellValue(500.0));
}

TEST(ShotLogEntry, WhichLogIsUsed) {
    const Profile profile = sample_profile("Load A");
    const Bytes log = workbook({"Shot log"});

    {
        SCOPED_TRACE("the earliest log of the profile");
        MemoryStore store;
        store.files[Area::ShotLogs]["Load A 2026-03-04.xlsx"] = log;
        store.files[Area::ShotLogs]["Load A 2026-01-02.xlsx"] = log;
        const auto logged = log_shot(store, profile, shot_at(300), false, DisplayUnits{}, kMarch7);
        ASSERT_TRUE(logged.has_value()) << logged.error().message();
        EXPECT_EQ(logged->file, "Load A 2026-01-02.xlsx");
        EXPECT_EQ(store.files[Area::ShotLogs]["Load A 2026-03-04.xlsx"], log);
    }
    {
        SCOPED_TRACE("a file of a log's name that is no log is skipped and kept");
        MemoryStore store;
        store.files[Area::ShotLogs]["Load A 2026-01-02.xlsx"] = to_bytes("my notes");
        const auto logged = log_shot(store, profile, shot_at(300), false, DisplayUnits{}, kMarch7);
        ASSERT_TRUE(logged.has_value()) << logged.error().message();
        EXPECT_EQ(logged->file, "Load A 2026-03-07.xlsx");
        EXPECT_EQ(store.files[Area::ShotLogs]["Load A 2026-01-02.xlsx"], to_bytes("my notes"));
    }
    {
        SCOPED_TRACE("a file with today's log name that is no log is never replaced");
        MemoryStore store;
        const Bytes other = workbook({"Budget"});
        store.files[Area::ShotLogs]["Load A 2026-03-07.xlsx"] = other;
        const auto logged = log_shot(store, profile, shot_at(300), false, DisplayUnits{}, kMarch7);
        ASSERT_FALSE(logged.has_value());
        EXPECT_EQ(logged.error().message(),
                  "storage error: \"Load A 2026-03-07.xlsx\" in \"Shot logs\" is not a shot log; it is left "
                  "as it is "
                  "(rename or move it to log here)");
        EXPECT_EQ(store.files[Area::ShotLogs]["Load A 2026-03-07.xlsx"], other);
        EXPECT_EQ(store.files[Area::ShotLogs].size(), 1u);
    }
    {
        SCOPED_TRACE("a log in the profiles folder is appended in place");
        MemoryStore store;
        store.files[Area::Profiles]["Load A 2026-02-01.xlsx"] = log;
        const auto logged = log_shot(store, profile, shot_at(300), false, DisplayUnits{}, kMarch7);
        ASSERT_TRUE(logged.has_value()) << logged.error().message();
        EXPECT_EQ(logged->file, "Load A 2026-02-01.xlsx");
        EXPECT_FALSE(store.files[Area::ShotLogs].contains("Load A 2026-02-01.xlsx"));
        EXPECT_NE(store.files[Area::Profiles]["Load A 2026-02-01.xlsx"], log);
        // And it is still no profile.
        const auto listing = store.list();
        ASSERT_TRUE(listing.has_value());
        EXPECT_TRUE(listing->profiles.empty());
        EXPECT_TRUE(listing->problems.empty());
    }
}

TEST(ShotLogEntry, StoreFailures) {
    const Profile profile = sample_profile("Load A");
    struct Case {
        std::string op;
        Area area;
    };
    const Case cases[] = {{"names_in", Area::ShotLogs},
                          {"read_in", Area::ShotLogs},
                          {"names_in", Area::Profiles},
                          {"write_in", Area::ShotLogs}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        MemoryStore store;
        store.files[Area::ShotLogs]["Load A 2026-01-02.xlsx"] = to_bytes("not a log");
        store.files[Area::ShotLogs]["Load A 2026-01-03.xlsx"] = workbook({"Shot log"});
        store.fault = [&c](std::string_view op, Area area, std::string_view) -> std::optional<StoreError> {
            if (op == c.op && area == c.area) return StoreError::cloud("offline");
            return std::nullopt;
        };
        if (c.area == Area::Profiles) store.files[Area::ShotLogs].clear();
        const auto files = store.files;
        const auto logged = log_shot(store, profile, shot_at(300), false, DisplayUnits{}, kMarch7);
        ASSERT_FALSE(logged.has_value());
        EXPECT_EQ(logged.error().message(), "online storage: offline");
        EXPECT_EQ(store.files, files);
    }
}

TEST(ShotLogEntry, LocalFolderAndAnIndependentReader) {
    ScratchFolder scratch;
    const auto profiles = scratch.path() / "profiles";
    std::filesystem::create_directories(profiles);
    LocalFolderStore store(profiles);
    const Profile profile = sample_profile("Match/Load: 1.");
    ASSERT_TRUE(log_shot(store, profile, shot_at(500), false, DisplayUnits{}, kMarch7).has_value());
    const auto logged = log_truing(store, profile, shot_at(500), false, DisplayUnits{}, kMarch8,
                                   TruingValues{800.0, 0.3, -0.2});
    ASSERT_TRUE(logged.has_value()) << logged.error().message();
    const auto path = scratch.path() / "Shot logs" / "Match-Load- 1 2026-03-07.xlsx";
    ASSERT_TRUE(std::filesystem::exists(path));

    const std::string out = run_python(
        "import openpyxl\n"
        "wb = openpyxl.load_workbook(r'''" +
        path.string() +
        "''')\n"
        "print(wb.sheetnames)\n"
        "ws = wb['Shot log']\n"
        "print(ws.freeze_panes, ws.max_row)\n"
        "print(ws['A1'].value, ws['A1'].font.b, ws['A1'].alignment.wrap_text)\n"
        "print(ws['A2'].value, ws['B2'].value, ws['C2'].value, ws['C3'].value)\n"
        "print(ws.column_dimensions['A'].width)\n"
        "h = [c.value for c in ws[1]]\n"
        "print(h.index('Elevation (MIL, + up)') > h.index('Profile name'))\n"
        "print(type(ws.cell(2, h.index('Elevation (clicks, + up)') + 1).value).__name__)\n"
        "print(ws.cell(3, h.index('Trued velocity (fps)') + 1).value)\n");
    EXPECT_EQ(out,
              "['Shot log']\n"
              "C2 3\n"
              "Date True True\n"
              "2026-03-07 08:05:09 Log Shot Truing\n"
              "10.7109375\n"  // 10 characters, with the padding the writer adds to every width
              "True\n"
              "int\n"
              "2624.7\n")
        << out;
}

}  // namespace
}  // namespace vesk::api::shot_log
