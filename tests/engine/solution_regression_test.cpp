// The solver against results it gave before, for 129 varied shots (tests/engine/reference/solutions.txt,
// written by record_solutions.cpp next to it): every table and custom curves, altitudes 0-11,000 m, humidity,
// look angles up to +-1.3 rad, wind zones, spin drift, powder corrections, errors. Faster arithmetic may move
// the last bits only: every number must agree within 1e-11 of its size. Near 0 a number may differ by a
// tiny absolute amount instead: 1e-14 rad for angles; for drop and windage 1e-14 of the distance, as the drop
// y cos(look) - x sin(look) of a steep shot cancels terms of the distance's size; 1e-15 for the rest.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/solve.h"

namespace vesk::engine {
namespace {

constexpr double relative_tolerance = 1e-11;
constexpr double angle_floor_rad = 1e-14;
constexpr double offset_floor_per_m = 1e-14;
constexpr double other_floor = 1e-15;

// The equality test comes first because equal infinities would otherwise give inf - inf = NaN and
// fail. A NaN on either side is never close. For a wanted 1000 the allowed gap is 1e-11 * 1000 =
// 1e-8, plus the floor.
bool close(double got, double want, double floor) {
    if (got == want) return true;
    return std::fabs(got - want) <= relative_tolerance * std::fabs(want) + floor;
}

// One recorded result: numbers, or an error with its own numbers.
struct Recorded {
    std::vector<double> values;
    std::string error;  // "invalid <field>", "beyond", "zero <iterations>"; empty when solved
};

struct Case {
    int id = 0;
    ShotInput input;
    Recorded zero;
    std::vector<std::pair<double, Recorded>> solves;  // distance, solution
    double bore = 0.0;
    std::vector<double> distances;
    Recorded rows;  // 7 numbers per row
};

// Goes through a token because std::stod also takes "nan" and "inf", which stream extraction of a
// double does not. On a line that is too short the token is empty and stod throws, so missing data
// cannot pass as zero.
double number(std::istream& in) {
    std::string token;
    in >> token;
    return std::stod(token);
}

// A lone "-" marks an absent value; a negative number such as -5 is a different token and is
// parsed.
std::optional<double> optional_number(std::istream& in) {
    std::string token;
    in >> token;
    if (token == "-") return std::nullopt;
    return std::stod(token);
}

// The temperature is passed in because a zero_air line may hold "-" there, and the caller must
// know that before reading the rest.
Atmosphere air(std::istream& in, double temperature_k) {
    Atmosphere a;
    a.temperature_k = temperature_k;
    a.pressure_pa = number(in);
    a.humidity = number(in);
    a.altitude_m = number(in);
    return a;
}

// The rest of a line after a distance: "error ..." or the numbers.
Recorded recorded(std::istream& in) {
    Recorded r;
    std::string token;
    while (in >> token) {
        // The word after "invalid" or "zero" becomes part of the error text, and later tokens are
        // numbers: "error zero 40 0.01" gives "zero 40" and {0.01}, the layout error_of builds.
        if (token == "error") {
            std::string kind;
            in >> kind;
            r.error = kind;
            if (kind == "invalid" || kind == "zero") {
                std::string more;
                in >> more;
                r.error += " " + more;
            }
            continue;
        }
        r.values.push_back(std::stod(token));
    }
    return r;
}

std::vector<Case> read_cases(int& declared) {
    std::ifstream file(std::string(VESK_SOURCE_DIR) + "/tests/engine/reference/solutions.txt");
    std::vector<Case> cases;
    // Stays -1 unless a "done" line is reached, so a truncated file cannot match the number of
    // shots read.
    declared = -1;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "done") {
            in >> declared;
            break;
        }
        if (key == "shot") {
            cases.emplace_back();
            in >> cases.back().id;
            continue;
        }
        if (cases.empty()) throw std::runtime_error("data before the first shot: " + line);
        // Valid for this line only: the next "shot" may reallocate the vector and move the cases.
        Case& c = cases.back();
        ShotInput& s = c.input;
        if (key == "rifle") {
            s.rifle.sight_height_m = number(in);
            s.rifle.twist_m = number(in);
            s.rifle.zero_distance_m = number(in);
        } else if (key == "bullet") {
            s.bullet.mass_kg = number(in);
            s.bullet.diameter_m = number(in);
            s.bullet.length_m = optional_number(in);
            std::string code;
            in >> code;
            if (code == "Custom") {
                // The curve starts empty and is filled by a "points" line, which must come after
                // "bullet" because this assignment replaces the whole drag model.
                s.bullet.drag_model = DragModel::custom({});
            } else {
                const auto info = by_code(code);
                if (!info) throw std::runtime_error("unknown drag code " + code);
                s.bullet.drag_model = DragModel::standard(info->kind);
            }
            s.bullet.bc = number(in);
            s.bullet.muzzle_velocity_mps = number(in);
            s.bullet.powder_temp_k = optional_number(in);
            s.bullet.powder_sensitivity_mps_per_k = optional_number(in);
        } else if (key == "points") {
            std::size_t n = 0;
            in >> n;
            for (std::size_t i = 0; i < n; ++i) {
                const double mach = number(in);
                s.bullet.drag_model.points.push_back({mach, number(in)});
            }
        } else if (key == "air") {
            // The argument is evaluated before the body of air runs, so the temperature is the
            // first number taken from the line.
            s.atmosphere = air(in, number(in));
        } else if (key == "zero_air") {
            if (const auto t = optional_number(in)) s.zero_atmosphere = air(in, *t);
        } else if (key == "winds") {
            std::size_t n = 0;
            in >> n;
            for (std::size_t i = 0; i < n; ++i) {
                WindZone w;
                w.speed_mps = number(in);
                w.from_rad = number(in);
                w.until_m = number(in);
                s.winds.push_back(w);
            }
        } else if (key == "look") {
            s.target.look_angle_rad = number(in);
        } else if (key == "zero") {
            c.zero = recorded(in);
        } else if (key == "solve") {
            // Read in its own statement, before recorded consumes the remainder of the line.
            const double d = number(in);
            c.solves.emplace_back(d, recorded(in));
        } else if (key == "trajectory") {
            c.bore = number(in);
            std::size_t n = 0;
            in >> n;
            for (std::size_t i = 0; i < n; ++i) c.distances.push_back(number(in));
        } else if (key == "row" || key == "rows") {
            Recorded r = recorded(in);
            c.rows.error = r.error;
            // Rows are joined into one flat list, so ten of them give 70 numbers.
            c.rows.values.insert(c.rows.values.end(), r.values.begin(), r.values.end());
        } else if (key != "end") {
            throw std::runtime_error("unknown line: " + line);
        }
    }
    return cases;
}

// Spells errors as the file does. The field name and the iteration count go into the text and must
// match exactly; distances go into the values and are compared with a tolerance.
Recorded error_of(const SolverError& e) {
    Recorded r;
    if (const auto* i = std::get_if<InvalidInput>(&e.value)) {
        r.error = "invalid " + std::string(i->field);
    } else if (const auto* b = std::get_if<BeyondMaxRange>(&e.value)) {
        r.error = "beyond";
        r.values = {b->target_m, b->max_m};
    } else if (const auto* z = std::get_if<ZeroNotFound>(&e.value)) {
        r.error = "zero " + std::to_string(z->iterations);
        r.values = {z->last_error_m};
    }
    return r;
}

// `floors` gives the absolute floor of each number in turn, repeating (seven per row).
void expect_close(const Recorded& got, const Recorded& want, const std::vector<double>& floors,
                  const std::string& what) {
    EXPECT_EQ(got.error, want.error) << what;
    // The sizes must agree before indexing. A failure here leaves this function alone, so the test
    // goes on to the remaining results.
    ASSERT_EQ(got.values.size(), want.values.size()) << what;
    for (std::size_t i = 0; i < want.values.size(); ++i) {
        // The floors describe the columns of a solved result; the numbers of an error are
        // different quantities and take the general floor.
        const double floor = want.error.empty() ? floors[i % floors.size()] : other_floor;
        EXPECT_PRED3(close, got.values[i], want.values[i], floor) << what << ", number " << i;
    }
}

// The callback picks the numbers out of a solved result and is not called on an error.
template <class T, class F>
Recorded result_of(const SolverResult<T>& r, F&& numbers) {
    if (!r) return error_of(r.error());
    Recorded out;
    numbers(*r, out.values);
    return out;
}

TEST(RecordedSolutions, ZeroSolutionsAndRowsAgreeToTheLastBits) {
    int declared = 0;
    const std::vector<Case> cases = read_cases(declared);
    ASSERT_FALSE(cases.empty());
    ASSERT_EQ(static_cast<int>(cases.size()), declared) << "solutions.txt is cut short";
    for (const Case& c : cases) {
        const std::string shot = "shot " + std::to_string(c.id);
        expect_close(result_of(zero_elevation(c.input), [](double z, auto& v) { v.push_back(z); }), c.zero,
                     {angle_floor_rad}, shot + " zero");
        for (const auto& [distance, want] : c.solves) {
            // The file's input has no target distance; it is set on a copy for each recorded
            // solve.
            ShotInput in = c.input;
            in.target.distance_m = distance;
            const auto got = result_of(solve(in), [](const Solution& s, auto& v) {
                // This order must match the recorded line and the eight floors below: drop and
                // windage come last and take the floor that grows with distance.
                v.insert(v.end(), {s.elevation_rad, s.windage_rad, s.time_s, s.velocity_mps, s.mach,
                                   s.energy_j, s.drop_m, s.windage_m});
            });
            // At 1000 m this is 1e-14 * 1000 = 1e-11 m.
            const double offset_floor = offset_floor_per_m * distance;
            expect_close(got, want,
                         {angle_floor_rad, angle_floor_rad, other_floor, other_floor, other_floor,
                          other_floor, offset_floor, offset_floor},
                         shot + " solve at " + std::to_string(distance));
        }
        const auto rows = result_of(trajectory(c.input, c.distances, c.bore), [](const auto& rs, auto& v) {
            for (const Row& r : rs) {
                v.insert(v.end(),
                         {r.range_m, r.time_s, r.speed_mps, r.mach, r.drop_m, r.windage_m, r.energy_j});
            }
        });
        std::vector<double> floors;
        for (double d : c.distances) {
            // The absolute value keeps the floor from going negative, which would tighten the
            // check, if a listed distance is below zero.
            const double offset_floor = offset_floor_per_m * std::fabs(d);
            // Seven floors per distance, in the order of the row numbers above. Drop and windage
            // are the fifth and sixth, so 500 m gives them 5e-12.
            floors.insert(floors.end(), {other_floor, other_floor, other_floor, other_floor, offset_floor,
                                         offset_floor, other_floor});
        }
        expect_close(rows, c.rows, floors, shot + " trajectory");
    }
}

}  // namespace
}  // namespace vesk::engine
