// Writes the seed inputs of the fuzz targets with the program's own writers: vesk_fuzz_make_seeds
// <folder> fills <folder>/<target>/ (fuzz/corpus in the tree). Files of other names there are left alone.
// Inputs of several parts are joined with the targets' part mark.

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "api/bullet_list.h"
#include "api/bullet_model.h"
#include "api/bundle.h"
#include "api/change_log.h"
#include "api/config.h"
#include "api/form.h"
#include "api/model_form.h"
#include "api/model_sheet.h"
#include "api/profile.h"
#include "api/reticle_file.h"
#include "api/sheet.h"
#include "api/shot_log.h"
#include "api/starter.h"
#include "api/storage.h"
#include "api/units.h"
#include "api/workbook.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/zip_mutator.h"

namespace {

using namespace vesk::api;
namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

// Multiply by one of these to get SI: 175 * kGrain is about 0.01134 kg, 0.308 * kInch about
// 0.00782 m and 2800 * kFps is 853.44 m/s. The models below are written in shooting units but
// stored in SI.
constexpr double kGrain = 6.479891e-5;
constexpr double kInch = 0.0254;
constexpr double kFps = 0.3048;

/// A writer that failed: the seeds would no longer be what the targets expect.
[[noreturn]] void fail(std::string_view what) {
    // Thrown as a std::exception so that main catches it, prints the text and returns 1. Seeds
    // already written by then stay on disk.
    throw std::runtime_error(std::string(what));
}

/// The corpus folder being filled.
class Corpus {
  public:
    explicit Corpus(fs::path root) : root_(std::move(root)) {}

    // Writes one seed to <root>/<target>/<name>. Empty bytes stop the run, so an optional piece
    // that comes out empty can't quietly turn into an empty seed file. Both overloads end here,
    // and so do their failures.
    void write(std::string_view target, std::string_view name, std::string_view bytes) const {
        if (bytes.empty()) fail(fmt::format("{}/{}: nothing to write", target, name));
        const fs::path dir = root_ / std::string(target);
        // The throwing overload: a folder that can't be made ends the run through main's catch,
        // while one that already exists is fine.
        fs::create_directories(dir);
        // A seed that comes out the same is left as it is, so writing them again changes nothing in the tree.
        if (std::ifstream kept(dir / std::string(name), std::ios::binary); kept) {
            // Read in binary so that the comparison is byte for byte; seeds hold zip data and \r\n
            // line ends that a text-mode read could alter on some platforms.
            const std::string old{std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()};
            if (old == bytes) return;
        }
        std::ofstream out(dir / std::string(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) fail(fmt::format("can't write {}/{}", target, name));
    }
    // Views the same bytes as characters without copying them; the view lasts only for the call,
    // which is as long as it is needed.
    void write(std::string_view target, std::string_view name, const Bytes& bytes) const {
        write(target, name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }

  private:
    fs::path root_;
};

// Copies by length, not up to a zero byte, so a workbook's zip data survives whole when it is
// joined with texts in store_seeds.
std::string text_of(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

/// Parts joined by the part mark.
std::string parts(std::initializer_list<std::string_view> list) {
    std::string out;
    // A flag rather than a test for an empty `out`, because an empty first part must still be
    // followed by a mark. parts({"", "a"}) gives the mark and then "a", which Input::part() reads
    // back as "" and "a"; without the mark, "a" would move up to first place.
    bool first = true;
    for (const auto part : list) {
        if (!first) out += vesk::fuzz::kPartMark;
        out += part;
        first = false;
    }
    return out;
}

/// A control part whose bytes give these choices.
std::string choices(std::initializer_list<int> picks) {
    std::string out;
    // Each pick becomes one raw byte, not a digit: 10 is the byte 0x0A. Choices::pick(n) then
    // takes that byte modulo n, so a pick below n comes back unchanged, and picks have to stay
    // within 0 to 255 to survive the cast.
    for (const int p : picks) out.push_back(static_cast<char>(p));
    return out;
}

/// The same workbook with every part stored uncompressed, so the fuzzer sees its XML.
std::string stored(const Bytes& workbook) {
    // Unpacks and repacks the archive rather than writing the workbook again, so the stored seed
    // has the same entries as the compressed one it is made from.
    auto entries = vesk::fuzz::unzip(workbook.data(), workbook.size(), 1u << 24);
    if (!entries) fail("a workbook that isn't a zip");
    auto packed = vesk::fuzz::zip_up(*entries, true);
    if (!packed) fail("a workbook that can't be packed again");
    // `*packed` is not a plain local name, so without std::move the return would copy the whole
    // archive.
    return std::move(*packed);
}

// The second unit set of the seeds, beside a default DisplayUnits. Callers get a copy, so
// profile_sheet_seeds can change one unit of it for the gauge seed.
DisplayUnits metric() {
    DisplayUnits u;
    u.temperature = TempUnit::c;
    u.altitude = AltUnit::m;
    u.length = LenUnit::mm;
    u.distance = DistUnit::m;
    u.velocity = SpeedUnit::mps;
    u.wind = WindUnit::kmh;
    u.pressure = PressUnit::hpa;
    u.weight = MassUnit::g;
    u.diameter = DiaUnit::mm;
    return u;
}

// ---- Records ---------------------------------------------------------------------------------------

std::vector<Profile> profiles() {
    // Keeps the order of starter::loads(), as the seed functions pick profiles by position. The
    // highest index used is ps.at(10), so at least eleven loads are needed; with fewer, at()
    // throws and the run ends with an error. Reordering the loads changes which one each seed
    // holds.
    std::vector<Profile> out;
    for (const auto& load : starter::loads()) out.push_back(starter::to_profile(load));
    return out;
}

/// A starter profile on a custom drag curve, with wind, a reticle and a zero atmosphere of its own.
Profile custom_profile() {
    // Works on a copy of the fifth load, so every call returns the same fresh profile and callers
    // such as log_seeds can alter theirs freely. The values are chosen to fill fields with signs
    // and kinds of their own, negative ones included.
    Profile p = starter::to_profile(starter::loads()[4]);
    p.name = "Custom curve load";
    p.gun_no = "7";
    p.note = "Cold bore";
    // The points are pairs of Mach and drag coefficient in rising Mach order. log_seeds relies on
    // the last pair, (2.5, 0.27), when it changes that coefficient to make a difference.
    p.bullet.drag_model = DragModelSetting::custom(
        {{0.5, 0.23}, {0.9, 0.25}, {1.0, 0.38}, {1.5, 0.33}, {2.5, 0.27}}, "Measured 175");
    p.scope.reticle = "Mil dot";
    p.scope.units = AngleUnit::moa;
    p.scope.focal_plane = FocalPlane::second;
    // Minus 0.254 m is ten inches with a negative sign, so the seeds carry a signed twist through
    // the sheet, JSON and form writers.
    p.rifle.twist_m = -0.254;
    // Two entries, so that log_seeds can remove the last one and still leave wind in the profile.
    p.conditions.wind = {{4.0, 1.2, 300}, {2.0, -0.5, 800}};
    p.conditions.atmosphere.pressure_kind = PressureKind::station;
    // 278.15 K is 5 °C and 95000 Pa is 950 hPa. json_seeds covers the opposite case by resetting
    // this optional on another profile.
    p.conditions.zero_atmosphere = AtmosphereSettings{278.15, 95000, PressureKind::station, 0.3, 600};
    p.conditions.look_angle_rad = -0.05;
    p.bullet.powder_temp_k = 293.15;
    p.bullet.powder_sensitivity_mps_per_k = 0.5;
    return p;
}

// Solves one model for each kind of input. The order is a contract with the callers: ms.at(0) is
// the drag curve, ms.at(1) the banded one, ms.at(2) the chronograph one and ms.at(3) the shape.
std::vector<BulletModel> models() {
    // Values are in SI. For the shape, 10e-3 kg is about 154.3 grains, which is where the 155 in
    // its name comes from; for the chronograph, 2700 * kFps is 822.96 m/s at distance 0.
    std::vector<ModelInputs> inputs = {
        CdCurve{{{0.5, 0.23}, {0.9, 0.25}, {1.0, 0.38}, {1.5, 0.33}, {2.5, 0.27}}},
        BandedBc{"G7", 175 * kGrain, 0.308 * kInch, {{2800 * kFps, 0.315}, {1600 * kFps, 0.300}}},
        Chronograph{"G1",
                    140 * kGrain,
                    0.264 * kInch,
                    ModelAir{288.15, 101325, 0.5, 0},
                    {{0, 2700 * kFps}, {100, 2550 * kFps}, {300, 2280 * kFps}}},
        ShapeInputs{10e-3, 7.82e-3, 31.5e-3, 19e-3, 4.5e-3, 6.2e-3, 1.5e-3, NoseKind::Secant, 0.6},
    };
    // Runs parallel to `inputs`: names[i] belongs to inputs[i], and the loop runs to the size of
    // `inputs`. A model added there needs a name here at the same place, or the loop would read
    // past the end of this array.
    const char* names[] = {"Measured 175", "Banded 175", "Chrono 140", "Shape 155"};
    std::vector<BulletModel> out;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        auto model = BulletModel::solve(names[i], inputs[i]);
        // One model that doesn't solve stops the run. Leaving it out instead would shift the later
        // ones and break the callers' indices.
        if (!model) fail(fmt::format("model {} doesn't solve", names[i]));
        out.push_back(std::move(*model));
    }
    return out;
}

/// The older library's JSON form of models (the form the reader takes; the program no longer writes it).
std::string library_json(const std::vector<BulletModel>& list) {
    // Starts from an explicit array so that an empty list is written as [] and not null. Each
    // point becomes a two-number array, such as [0.5, 0.23], while `bands` below writes objects
    // with named values.
    const auto pairs = [](const std::vector<vesk::engine::MachCd>& points) {
        ordered_json a = ordered_json::array();
        for (const auto& p : points) a.push_back({p.mach, p.cd});
        return a;
    };
    const auto bands = [](const std::vector<BcBand>& list_of) {
        ordered_json a = ordered_json::array();
        for (const auto& b : list_of) a.push_back({{"velocity_mps", b.velocity_mps}, {"bc", b.bc}});
        return a;
    };
    // ordered_json keeps keys in the order they are added, so the text of a library is the same
    // from run to run and Corpus::write can find the seed unchanged.
    ordered_json models = ordered_json::array();
    for (const auto& m : list) {
        ordered_json in;
        // The variant holds one kind at a time, so at most one branch runs. A kind without a
        // branch here would leave `in` null and be written as a model with null inputs; a new kind
        // therefore needs a branch of its own.
        if (const auto* c = std::get_if<CdCurve>(&m.inputs)) {
            in = {{"kind", "cd_curve"}, {"points", pairs(c->points)}};
        } else if (const auto* b = std::get_if<BandedBc>(&m.inputs)) {
            in = {{"kind", "banded_bc"},
                  {"reference", b->reference},
                  {"mass_kg", b->mass_kg},
                  {"diameter_m", b->diameter_m},
                  {"bands", bands(b->bands)}};
        } else if (const auto* r = std::get_if<Chronograph>(&m.inputs)) {
            ordered_json readings = ordered_json::array();
            for (const auto& x : r->readings) {
                readings.push_back({{"distance_m", x.distance_m}, {"velocity_mps", x.velocity_mps}});
            }
            in = {{"kind", "chronograph"},
                  {"reference", r->reference},
                  {"mass_kg", r->mass_kg},
                  {"diameter_m", r->diameter_m},
                  {"air",
                   {{"temperature_k", r->air.temperature_k},
                    {"pressure_pa", r->air.pressure_pa},
                    {"humidity", r->air.humidity},
                    {"altitude_m", r->air.altitude_m}}},
                  {"readings", readings}};
        } else if (const auto* s = std::get_if<ShapeInputs>(&m.inputs)) {
            // Indexed by the number of the enum value, so the order of these words has to follow
            // the order of NoseKind.
            const char* nose[] = {"tangent", "secant", "hybrid"};
            in = {{"kind", "shape"},
                  {"mass_kg", s->mass_kg},
                  {"diameter_m", s->diameter_m},
                  {"length_m", s->length_m},
                  {"nose_m", s->nose_m},
                  {"boattail_m", s->boattail_m},
                  {"base_m", s->base_m},
                  {"meplat_m", s->meplat_m},
                  {"nose", nose[static_cast<int>(s->nose)]},
                  {"rt_r", s->rt_r}};
        }
        ordered_json model = {
            {"version", m.version}, {"name", m.name}, {"inputs", in}, {"curve", pairs(m.curve)}};
        // The key is left out when there are no fitted bands, rather than written as an empty
        // array, so the library seed holds models only with the parts they have.
        if (!m.fitted.empty()) model["fitted"] = bands(m.fitted);
        models.push_back(model);
    }
    return ordered_json{{"version", 1}, {"models", models}}.dump(2);
}

// ---- Workbooks -------------------------------------------------------------------------------------

Bytes profile_workbook(const Profile& p, const DisplayUnits& units) {
    // A writer's error text goes to fail() unchanged and ends up in main's message. model_workbook
    // below follows the same pattern for models.
    auto bytes = sheet::write_profile(p, units);
    if (!bytes) fail(bytes.error());
    return std::move(*bytes);
}

Bytes model_workbook(const BulletModel& m, const DisplayUnits& units) {
    auto bytes = model_sheet::write_model(m, units);
    if (!bytes) fail(bytes.error());
    return std::move(*bytes);
}

/// A change log as two saves of a profile leave it: created, then changed.
Bytes change_log_of(const Profile& before, const Profile& after) {
    auto owned = std::make_unique<MemoryStore>();
    // Taken before `owned` is moved into the store. The move hands over the pointer and not the
    // object, so this reference stays good while `store` lives and lets the files be read behind
    // the logging wrapper.
    const MemoryStore& memory = *owned;
    ChangeLoggingStore store(std::move(owned));
    // The order matters: `before` has to be in the store when `after` is saved, so that the second
    // save has something to compare with. The || stops at the first save that fails.
    if (!store.save(before) || !store.save(after)) fail("change log: save failed");
    const auto& files = memory.files.at(Area::Profiles);
    // Looked up by the name of `after`. Where the two profiles have different names, as the two
    // starter loads in workbook_seeds may, the log returned is the one that belongs to the second.
    const auto it = files.find(change_log::log_name(file_name_for(after.name).text()));
    if (it == files.end()) fail("change log: no log written");
    // Returned as a copy, because the store and its files are gone when the function ends.
    return it->second;
}

/// A shot log with a shot and a truing of a profile, written by the store as logging does.
Bytes shot_log_of(const Profile& p, bool moa, const DisplayUnits& units) {
    MemoryStore store;
    // One fixed stamp for both entries and for the file name below. It keeps the clock out of the
    // seed, and using the same stamp means the lookup asks for the file that the two calls wrote
    // to.
    const shot_log::LocalStamp stamp{2024, 5, 1, 9, 30, 0};
    if (!shot_log::log_shot(store, p, Shot{400, 3, 90, 1, 0}, moa, units, stamp)) fail("shot log: shot");
    if (!shot_log::log_truing(store, p, Shot{600, 2, 270, 1, 1.5}, moa, units, stamp,
                              shot_log::TruingValues{790, 0.3, -0.2})) {
        fail("shot log: truing");
    }
    const auto name = shot_log::log_file_name(p.name, stamp);
    // The [] access makes an empty area if none exists, so a log that was never written is
    // reported by the message on the next line and not by an exception from at().
    const auto it = store.files[Area::ShotLogs].find(name);
    if (it == store.files[Area::ShotLogs].end()) fail("shot log: no log written");
    return it->second;
}

// ---- Seeds per target ------------------------------------------------------------------------------

void workbook_seeds(const Corpus& out, const std::vector<Profile>& ps, const std::vector<BulletModel>& ms) {
    // Built once and written twice, compressed as the program writes it and with its entries
    // stored, so both seeds describe the same profile.
    const Bytes custom = profile_workbook(custom_profile(), {});
    out.write("workbook", "seed-profile.xlsx", custom);
    out.write("workbook", "seed-profile-stored.xlsx", stored(custom));
    out.write("workbook", "seed-model.xlsx", model_workbook(ms.at(2), metric()));
    out.write("workbook", "seed-change-log.xlsx", change_log_of(ps.at(0), ps.at(1)));
    out.write("workbook", "seed-shot-log.xlsx", shot_log_of(ps.at(5), true, metric()));
}

void profile_sheet_seeds(const Corpus& out, const std::vector<Profile>& ps) {
    // Positions 0 and 3 give seed-starter-01 and seed-starter-04: the file names count from one
    // and are padded to two digits.
    for (const std::size_t i : {0u, 3u}) {
        out.write("profile_sheet", fmt::format("seed-starter-{:02}.xlsx", i + 1),
                  profile_workbook(ps.at(i), {}));
    }
    // Metric in everything but the diameter, which makes the gauge seed the one sheet here whose
    // bore is shown in gauge.
    DisplayUnits gauge = metric();
    gauge.diameter = DiaUnit::gauge;
    out.write("profile_sheet", "seed-metric.xlsx", profile_workbook(ps.at(5), metric()));
    out.write("profile_sheet", "seed-gauge.xlsx", profile_workbook(ps.at(2), gauge));
    out.write("profile_sheet", "seed-custom-curve.xlsx", profile_workbook(custom_profile(), {}));
}

void model_sheet_seeds(const Corpus& out, const std::vector<BulletModel>& ms) {
    for (std::size_t i = 0; i < ms.size(); ++i) {
        out.write("model_sheet", fmt::format("seed-model-{}.xlsx", i + 1), model_workbook(ms[i], {}));
    }
    out.write("model_sheet", "seed-model-metric.xlsx", model_workbook(ms.at(1), metric()));
}

void log_seeds(const Corpus& out, const std::vector<Profile>& ps) {
    // Name kept, speed raised by 10 m/s and note replaced: two fields differ, so the second save
    // has changes to log under the same name.
    Profile changed = ps.at(3);
    changed.bullet.muzzle_velocity_mps += 10;
    changed.note = "New lot";
    out.write("change_log", "seed-created-changed.xlsx", change_log_of(ps.at(3), changed));
    Profile recurved = custom_profile();
    // Changes the drag coefficient at Mach 2.5 from 0.27 to 0.26 and keeps the number of points;
    // the wind line below changes a list's length instead. Together they give the log one edit in
    // place and one removal.
    recurved.bullet.drag_model.points.back().second = 0.26;
    recurved.conditions.wind.pop_back();
    out.write("change_log", "seed-custom-curve.xlsx", change_log_of(custom_profile(), recurved));

    out.write("shot_log", "seed-mil.xlsx", shot_log_of(ps.at(1), false, {}));
    out.write("shot_log", "seed-moa-metric.xlsx", shot_log_of(custom_profile(), true, metric()));
}

void json_seeds(const Corpus& out, const std::vector<Profile>& ps, const std::vector<BulletModel>& ms) {
    out.write("profile_json", "seed-starter.json", ps.at(0).to_json_value().dump(2));
    out.write("profile_json", "seed-custom-curve.json", custom_profile().to_json_value().dump(2));
    Profile no_zero = ps.at(9);
    no_zero.conditions.zero_atmosphere.reset();
    // Dumped without an indent, so this seed is a single line, while the two profile seeds above
    // are spread over lines with two spaces.
    out.write("profile_json", "seed-no-zero.json", no_zero.to_json_value().dump());

    out.write("model_json", "seed-library.json", library_json(ms));
    out.write("model_json", "seed-one.json", library_json({ms.at(0)}));

    // Three states from full to empty: every field the code sets here, then only an active profile
    // and units, then a default-made one. The file names are plain text, and no such files have to
    // exist.
    FolderState full;
    full.active_profile = ProfileId("308-win-175-smk.xlsx");
    full.starter_profiles_added = true;
    full.starter_format = starter::kFormat;
    full.starter_reticles_added = true;
    full.selected_profiles = {"a.xlsx", "b.xlsx"};
    full.units = metric();
    out.write("folder_state", "seed-full.json", full.to_text());
    FolderState some;
    some.active_profile = ProfileId("load.json");
    some.units = DisplayUnits{};
    out.write("folder_state", "seed-some.json", some.to_text());
    out.write("folder_state", "seed-empty.json", FolderState{}.to_text());
}

void reticle_seeds(const Corpus& out) {
    // A set, so a path that occurs in several patterns is kept once. It also sorts them, which
    // means the seed numbers below follow the order of the texts and not where they were found;
    // one new path can shift the numbers of those after it.
    std::set<std::string> paths;
    // The numbers go into the file names with two digits, so kind 2 becomes seed-builtin-02. The
    // scan below stops once eight different paths are held, and the command texts are added on top
    // of that limit.
    for (const unsigned kind : {0u, 2u, 5u, 7u, 11u}) {
        const std::string svg = builtin_svg(kind);
        out.write("reticle", fmt::format("seed-builtin-{:02}.reticle.svg", kind), svg);
        // The path data of the file's paths: every ` d="…"` attribute.
        for (std::size_t at = svg.find(" d=\""); at != std::string::npos && paths.size() < 8;
             at = svg.find(" d=\"", at + 1)) {
            // The search text, a space then d=", is four characters long, so the value starts at
            // at + 4. The leading space keeps the end of an attribute such as id=" from matching.
            const std::size_t begin = at + 4;
            const std::size_t end = svg.find('"', begin);
            // A value with no closing quote ends the scan of this pattern; the next pattern is
            // still searched.
            if (end == std::string::npos) break;
            paths.insert(svg.substr(begin, end - begin));
        }
    }
    // The built-in patterns use lines, circles and texts only: one file with every element and styling
    // the reader takes, and path data with every command.
    const std::vector<std::string> commands = {
        "M -4 0 L -1 0 M 1 0 H 4 M 0 -4 V -1 m 0 2 v 3",
        "M0,0 C1,2 3,4 5,6 S7,8 9,10 Q1,1 2,2 T3,3 A2,1 30 1,0 6,6 Z",
        "m1 1l2 2h3v4c1 1 2 2 3 3s1 1 2 2q1 1 2 2t1 1a1 1 0 0 1 2 2z",
        "M-1.5e-1,.5L+2 3.25E2h-4v.1.2 1 1 0 0 1 5 5z",
    };
    for (const auto& d : commands) paths.insert(d);
    std::size_t n = 0;
    for (const auto& d : paths) out.write("svg_path", fmt::format("seed-path-{}.txt", ++n), d);

    // The raw strings need their own delimiter because the transform attribute contains a closing
    // bracket followed by a quote, which would end a plain raw string. The text is also a format
    // string: its one {} takes commands[1], and a literal brace added here would have to be
    // doubled.
    const std::string every = fmt::format(
        R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-10 -10 20 20" data-kwt-reticle="1" )svg"
        R"svg(data-kwt-units="moa" data-kwt-plane="sfp" data-kwt-sfp-zoom="12">)svg"
        "\n<title>Every element</title>\n"
        R"svg(<g transform="translate(1 2) scale(2) rotate(45 0 0) matrix(1 0 0 1 0 0)" style="stroke:red;)svg"
        R"svg(stroke-width:0.1;fill:none;opacity:0.8;fill-opacity:0.5;stroke-opacity:0.7;font-size:1.5">)svg"
        "\n"
        R"svg(<line x1="-5" y1="0" x2="5" y2="0"/><rect x="-1" y="-1" width="2" height="2" rx="0.2" fill="#0f0"/>)svg"
        "\n"
        R"svg(<polyline points="0,0 1,1 2,0"/><polygon points="0 0 1 1 2 0" fill="blue"/>)svg"
        R"svg(<circle cx="0" cy="0" r="0.5" fill="currentColor"/><ellipse cx="1" cy="1" rx="2" ry="1" stroke="grey"/>)svg"
        "\n"
        R"svg(<path d="{}" stroke-width="2px"/><text x="3" y="-3" text-anchor="middle" fill="#123456">10</text>)svg"
        R"svg(<g display="none"><line x1="0" y1="0" x2="1" y2="1"/></g><g visibility="hidden"/>)svg"
        "\n</g>\n</svg>\n",
        commands[1]);
    out.write("reticle", "seed-every-element.reticle.svg", every);
}

void settings_seeds(const Corpus& out) {
    const std::string base(config::default_text());
    out.write("settings", "seed-default.toml", base);

    // The config functions edit a file by path, so the edits happen in the process's scratch
    // folder and only the resulting text goes to the corpus.
    const fs::path dir = vesk::fuzz::scratch_folder() / "seeds";
    fs::create_directories(dir);
    const fs::path file = dir / std::string(kSettingsFileName);
    // Starts from the default text on each call, so one seed's edit never shows up in the next.
    // `change` edits the file in place and returns something that tests false on failure.
    const auto edited = [&](auto&& change) {
        // The stream is a temporary that is closed at the end of this statement, so the text is on
        // disk before change() opens the file.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << base;
        if (!change()) fail("settings: edit failed");
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    out.write("settings", "seed-display.toml",
              edited([&] { return config::save_display_units(file, metric()); }));
    // Kept in a variable because the settings_edit seed further down starts from it as well.
    const std::string storage = edited(
        [&] { return config::save_storage_choice(file, LocationKind::GoogleDrive, fs::path("Loads")); });
    out.write("settings", "seed-storage.toml", storage);
    out.write("settings", "seed-look.toml", edited([&] { return config::save_look(file, "night", "de"); }));
    // Written by hand to give the reader inline tables, one of them nested.
    out.write("settings", "seed-inline.toml",
              "storage = { location = \"onedrive\", onedrive = { account = \"work\", folder = \"Loads\" } }\n"
              "display = { temperature = \"c\", distance = \"m\" }\nlook = { theme = \"day\", language = "
              "\"fr\" }\n");

    // A settings text, a control part of eleven bytes and three texts. The storage seed below has
    // an empty third part, which parts() keeps in its place.
    out.write("settings_edit", "seed-default.toml",
              parts({base, choices({1, 1, 1, 1, 1, 1, 1, 1, 2, 0, 1}), "Loads", "night", "de"}));
    out.write("settings_edit", "seed-storage.toml",
              parts({storage, choices({0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0}), "", "day", "en"}));
}

void bundle_seeds(const Corpus& out, const std::vector<Profile>& ps) {
    // The first profile is in the list twice, so the bundle holds two of the same name. Three is
    // also as many as the bundle target saves, so the repeat is among those saved.
    auto zip = bundle::export_zip({ps.at(0), custom_profile(), ps.at(0)}, {});
    if (!zip) fail(zip.error());
    out.write("bundle", "seed-three.zip", *zip);
    auto one = bundle::export_zip({ps.at(10)}, metric());
    if (!one) fail(one.error());
    out.write("bundle", "seed-one-metric.zip", *one);
}

void store_seeds(const Corpus& out, const std::vector<Profile>& ps, const std::vector<BulletModel>& ms) {
    Profile load = ps.at(3);
    // A short name that goes with the load.xlsx used as active and selected profile in the state
    // below, so that the parts refer to each other.
    load.name = "Load";
    Profile changed = load;
    changed.bullet.bc += 0.01;
    FolderState state;
    state.active_profile = ProfileId("load.xlsx");
    state.selected_profiles = {"load.xlsx", "older.json"};
    const std::string profile = text_of(profile_workbook(load, {}));
    const std::string log = text_of(change_log_of(load, changed));
    const std::string older = ps.at(2).to_json_value().dump(2);
    const std::string model = text_of(model_workbook(ms.at(1), {}));
    const std::string library = library_json({ms.at(3)});
    const std::string reticle = builtin_svg(3);
    const std::string shots = text_of(shot_log_of(load, false, {}));
    // Nine parts, told apart only by position. The second seed leaves five of them empty instead
    // of dropping them, so the shot log stays the ninth part in both.
    out.write(
        "store", "seed-all-files.bin",
        parts({choices({0, 3, 0, 0}), profile, log, older, state.to_text(), model, library, reticle, shots}));
    out.write("store", "seed-shared-base.bin",
              parts({choices({1, 0, 1, 1, 1, 1}), profile, "", "", state.to_text(), "", "", "", shots}));
}

void text_seeds(const Corpus& out, const std::vector<BulletModel>& ms) {
    // Supplies two real entries for the queries below. at(7) needs at least eight results and
    // throws if there are fewer, which ends the run.
    const auto bullets = search(kBulletMaker, 200);
    std::size_t n = 0;
    for (const auto& query : {std::string("308 175"), std::string("berger 6.5 140"), std::string("30421"),
                              std::string("22 cal 80gr"), std::string("  ELD  "), search_text(bullets.at(7)),
                              search_text(bullets.at(bullets.size() - 1))}) {
        out.write("bullet_search", fmt::format("seed-query-{}.txt", ++n), query);
    }

    // The same curve in three layouts: tabs, commas with \r\n line ends, and semicolons with a
    // decimal comma.
    std::string tabs, commas, semicolons;
    for (const auto& p : ms.at(0).curve) {
        tabs += fmt::format("{}\t{}\n", num(3, p.mach), num(4, p.cd));
        commas += fmt::format("{},{}\r\n", num(3, p.mach), num(4, p.cd));
        std::string mach = num(3, p.mach);
        // Only the Mach column gets a decimal comma, and the coefficient keeps its point, so one
        // row mixes both styles. The semicolon is what still separates the columns.
        std::replace(mach.begin(), mach.end(), '.', ',');
        semicolons += fmt::format("{}; {}\n", mach, num(4, p.cd));
    }
    out.write("paste", "seed-tabs.txt", tabs);
    out.write("paste", "seed-commas.txt", commas);
    out.write("paste", "seed-semicolons.txt", semicolons);
    out.write("paste", "seed-heading.txt", "Mach Cd\n" + tabs);

    // The model form holding each model, as it opens for editing.
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // Models 1 and 3 are opened in default units, 2 and 4 in metric ones.
        const DisplayUnits units = i % 2 == 0 ? DisplayUnits{} : metric();
        const ModelDraft d = ModelDraft::from_model(ms[i], units);
        // The texts follow the order name, weight, diameter, air, six shape texts, then the table
        // rows. The tab is the tenth byte of the control part, so the form can be set to the kind
        // of model it was filled from.
        std::vector<std::string> list = {choices({0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<int>(d.tab), 1, 1}),
                                         d.name_text, d.weight_text, d.diameter_text};
        for (const auto& a : d.air_texts) list.push_back(a);
        for (const auto* t : {&d.length_text, &d.nose_length_text, &d.boat_tail_text, &d.base_text,
                              &d.meplat_text, &d.rt_r_text}) {
            list.push_back(*t);
        }
        // A working copy of the control part, which grows with each row and is put back in list[0]
        // once the rows are known.
        std::string control = list[0];
        // Each row adds two texts to the list but one byte to the control part, and that byte
        // names the table: 0, 1 or 2. Two rows of the first table thus add four parts and two zero
        // bytes.
        const auto add_rows = [&](const std::vector<TextRow>& rows, int kind) {
            for (const auto& r : rows) {
                list.push_back(r[0]);
                list.push_back(r[1]);
                control.push_back(static_cast<char>(kind));
            }
        };
        add_rows(d.bc_rows, 0);
        add_rows(d.reading_rows, 1);
        add_rows(d.cd_rows, 2);
        list[0] = control;
        std::string joined;
        // Joined by hand because parts() takes a list fixed in the source, while the number of
        // rows is known only here. Testing k rather than `joined` keeps empty texts in their
        // places.
        for (std::size_t k = 0; k < list.size(); ++k) {
            if (k > 0) joined += vesk::fuzz::kPartMark;
            joined += list[k];
        }
        out.write("model_form", fmt::format("seed-model-{}.txt", i + 1), joined);
    }
}

void form_seeds(const Corpus& out, const std::vector<Profile>& ps) {
    const auto form_input = [](const Profile& p, const DisplayUnits& units, std::string control) {
        ProfileForm form = ProfileForm::from_profile_in(p, units);
        std::string text = std::move(control);
        for (const ProfileField& f : kProfileFields) {
            // A label that the form has no text for adds no part at all, unlike an empty text,
            // which adds an empty one. The number of parts therefore depends on which labels
            // sheet::field finds.
            if (const std::string* field = sheet::field(form, f.label)) {
                text += vesk::fuzz::kPartMark;
                text += *field;
            }
        }
        text += vesk::fuzz::kPartMark;
        // An unset reticle or custom model is still written as an empty part, so the fixed
        // diameter text and the curve points after them keep their positions.
        text += form.reticle.value_or("");
        text += vesk::fuzz::kPartMark;
        text += form.custom_model.value_or("");
        text += vesk::fuzz::kPartMark;
        text += "12 ga";
        // The points come last, two parts each, because their number varies: a profile without a
        // custom curve simply ends at the diameter text.
        for (const auto& [mach, cd] : form.custom_points) {
            text += vesk::fuzz::kPartMark;
            text += num(3, mach);
            text += vesk::fuzz::kPartMark;
            text += num(4, cd);
        }
        return text;
    };
    // Choices: nine unit picks and the diameter unit, then twist, scope, plane, pressure kinds, drag, and
    // whether the reticle and custom model parts are there, then the units switched to.
    out.write("profile_form", "seed-starter.txt",
              form_input(ps.at(0), {}, choices({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                                                0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2})));
    out.write("profile_form", "seed-custom-metric.txt",
              form_input(custom_profile(), metric(), choices({1, 1,  1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 0,
                                                              0, 10, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0})));

    // Unit texts: every label and code, and numbers as the program writes them.
    std::vector<std::string> texts = {"100",        "-5 °C",       "0.5km",    "1,5",    "+2",     "1e3",
                                      ".5",         "5.",          "4:30",     "12:00",  "90°",    "135",
                                      "12 ga",      ".410",        "7,62mm",   "308",    "6.5 mm", "0.264 in",
                                      "29.92 inHg", "1013.25 hPa", "2800 fps", "10 mph", "175 gr", "11.34 g",
                                      "1e-400",     "-0"};
    const DisplayUnits units;
    // Two texts for each quantity: one in default units with a space before the label, one in
    // metric units with none, so the parser meets both spellings.
    for (const Quantity q : kAllQuantities) {
        texts.push_back(fmt::format("{} {}", fmt_quantity(q, units, 2, 123.456), units.label(q)));
        texts.push_back(fmt::format("{}{}", fmt_quantity(q, metric(), 1, 0.5), metric().label(q)));
    }
    for (const DiaUnit u : all_units<DiaUnit>()) {
        texts.push_back(std::string(label(u)));
        texts.push_back(std::string(serialize(u)));
        // 0.00782 m is about 0.308 inch. Where dia_show gives nothing for a unit, a plain 12 takes
        // its place, so each unit still adds three texts.
        texts.push_back(dia_show(u, 0.00782).value_or("12"));
    }
    texts.push_back(fmt_deg(270));
    texts.push_back(std::string(label(TempUnit::c)));
    texts.push_back(std::string(serialize(PressUnit::mmhg)));
    texts.push_back(std::string(label(WindUnit::kmh)));
    std::size_t n = 0;
    for (const auto& t : texts) {
        // Taken before n goes up, so seed-01 has pick 0, seed-02 has 1, seed-03 has 2 and seed-04
        // is back at 0.
        const int pick = static_cast<int>(n % 3);
        out.write(
            "units", fmt::format("seed-{:02}.txt", ++n),
            parts({choices({pick, pick, pick, pick, pick, pick, pick, pick, pick, static_cast<int>(n % 15)}),
                   t}));
    }
}

void answer_seeds(const Corpus& out, const std::vector<Profile>& ps, const std::vector<BulletModel>& ms) {
    const std::string job = R"({"job_id":"job-1_a"})";
    ordered_json done = {{"status", "done"},
                         {"profiles", {ps.at(0).to_json_value(), custom_profile().to_json_value()}},
                         {"warnings", {"Column F was empty"}},
                         {"document_summary", "Two loads"}};
    // The block that is erased is the one named under `missing`, so the partial profile agrees
    // with its own list.
    ordered_json partial = ps.at(4).to_json_value();
    partial.erase("conditions");
    partial["missing"] = {"conditions"};
    done["partial_profiles"] = {partial};
    const std::string key = "KEY_ID=fuzz-key\nSECRET=fuzz-secret\n";
    // The choices are read by the import target: the first picks the status, 0 being 200, and the
    // second the kind of job. Here 0 is the profile import; the seeds below use 1 for the bullet
    // models and 2 for the reticle.
    out.write("import", "seed-convert.txt", parts({choices({0, 0}), job, done.dump(), key}));

    // Parsed back from the library text to reuse the inputs in the form library_json writes them.
    // Only name and inputs are copied below; version, curve and fitted bands are left out.
    const ordered_json library = ordered_json::parse(library_json(ms));
    ordered_json models = {
        {"status", "done"}, {"bullet_models", ordered_json::array()}, {"warnings", {"Guessed air"}}};
    for (const auto& m : library["models"]) {
        models["bullet_models"].push_back({{"name", m["name"]}, {"inputs", m["inputs"]}});
    }
    models["partial_models"] = {{{"name", "No curve"}, {"missing", {"points"}}}};
    out.write("import", "seed-bullet-models.txt", parts({choices({0, 1}), job, models.dump(), key}));

    const ordered_json svg = {{"status", "done"}, {"svg", builtin_svg(4)}};
    out.write("import", "seed-reticle.txt", parts({choices({0, 2}), job, svg.dump(), ""}));
    // A job that is still running. The target's local service answers later requests with a failed
    // status, so the polling has an end.
    out.write("import", "seed-pending.txt", parts({choices({0, 0}), job, R"({"status":"running"})", ""}));
    // Pick 9 selects 422 from the target's statuses. In the whole job it applies to the second
    // answer, as the upload is always answered with 200 there.
    out.write("import", "seed-rejected.txt",
              parts({choices({9, 0}), R"({"error":"unsupported","message":"Not a table."})",
                     R"({"error":"x"})", ""}));

    const std::string token =
        R"({"access_token":"a","expires_in":3599,"refresh_token":"r","token_type":"Bearer"})";
    const ordered_json onedrive = {
        {"value",
         {{{"name", "load.xlsx"}, {"file", {{"mimeType", "x"}}}}, {{"name", "Models"}, {"folder", {}}}}},
        {"@odata.nextLink", "http://127.0.0.1/next"}};
    const ordered_json google = {
        {"files", {{{"id", "1"}, {"name", "load.xlsx"}}, {{"id", "2"}, {"name", "b.json"}}}},
        {"nextPageToken", "p2"}};
    // The first choice gives status 200 and the second the store: 0 is OneDrive, 1 and 2 are the
    // two ways the target opens Google Drive. Both listings name a further page; the local service
    // returns the listing three times and 404 after that.
    out.write("cloud", "seed-onedrive.txt",
              parts({choices({0, 0}), token, onedrive.dump(), "code=abc&state=x%20y"}));
    out.write("cloud", "seed-google.txt",
              parts({choices({0, 1}), token, google.dump(), "error=access_denied&state=s"}));
    // Pairs a refused token reply with a listing that is fine, and uses a query with no key: a
    // plus sign and %41, the percent form of A.
    out.write("cloud", "seed-google-folder.txt",
              parts({choices({0, 2}), R"({"error":"invalid_grant","error_description":"Bad"})", google.dump(),
                     "+%41"}));
}

// user-dirs.dirs as xdg-user-dirs-update writes it, and as users edit it.
void user_dirs_seeds(const Corpus& out) {
    // The comment line at the top itself contains text shaped like assignments, so the seed also
    // covers telling comments from entries.
    out.write("user_dirs", "seed-written.dirs",
              "# Written by xdg-user-dirs-update: XDG_xxx_DIR=\"$HOME/yyy\" or XDG_xxx_DIR=\"/yyy\".\n"
              "# \n"
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
              "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n");
    // The same key twice: first an absolute path with a space, then an indented entry with spaces
    // around the equals sign and escaped quotes in its value.
    out.write("user_dirs", "seed-edited.dirs",
              "XDG_DOWNLOAD_DIR=\"/srv/shared dl\"\n  XDG_DOWNLOAD_DIR = \"$HOME/Ablage/\\\"Neu\\\"\"\n");
}

}  // namespace

// Returns 2 for a wrong call, 1 when a seed could not be made or written and 0 when the run is
// complete.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vesk_fuzz_make_seeds <corpus folder>\n");
        return 2;
    }
    // Set before the first log is built, like the two times below, because the workbooks and logs
    // are made inside the seed functions and would otherwise be built without it.
    change_log::set_device("Seed writer");
    // Workbooks carry their creation time and change logs the time of each change: a fixed one
    // (2024-01-01) makes the same seeds the same bytes.
    constexpr std::int64_t kSeedTime = 1704067200;
    // The number is Unix seconds: 19,723 days of 86,400 seconds. Both calls take the same time and
    // have to come before the try block, where the first workbook is written.
    fix_creation_time(kSeedTime);
    change_log::fix_now(kSeedTime);
    try {
        const Corpus out{fs::path(argv[1])};
        // Profiles and models are made once, before anything is written, so a model that doesn't
        // solve leaves the corpus untouched. The seed functions get them as const references, so
        // none can change what a later one sees.
        const auto ps = profiles();
        const auto ms = models();
        workbook_seeds(out, ps, ms);
        profile_sheet_seeds(out, ps);
        model_sheet_seeds(out, ms);
        log_seeds(out, ps);
        json_seeds(out, ps, ms);
        reticle_seeds(out);
        settings_seeds(out);
        bundle_seeds(out, ps);
        store_seeds(out, ps, ms);
        text_seeds(out, ms);
        form_seeds(out, ps);
        answer_seeds(out, ps, ms);
        user_dirs_seeds(out);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "seeds not written: %s\n", e.what());
        return 1;
    }
    return 0;
}
