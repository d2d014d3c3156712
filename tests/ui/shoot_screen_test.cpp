// The Shoot screen driven headless: the numbers it shows against the solver, its inputs, the turrets, the
// toast and the shot log.
#include "ui/shoot_screen.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>

#include "api/i18n.h"
#include "api/shoot.h"
#include "api/units.h"
#include "harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/units.h"
#include "ui/app.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_controls.h"
#include "ui/shoot_screen_scope.h"

namespace vesk::ui {
namespace {

using ::vesk::test::metric_kmh_wind;

namespace fs = std::filesystem;
using testing::Harness;

// One minute of angle in radians, π / 10800. The tests divide solver angles by it for a scope in
// MOA and by 0.001 for one in mil.
constexpr double kMoa = 0.0002908882086657216;
// The two ends of the click counters' range. A turret turned past either must stay there, as
// signed overflow is undefined behaviour in C++.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Writes `script` to check.py in `folder`, runs it and returns what it printed. stderr is joined
// to stdout, so a Python traceback lands in the returned text and shows up in the failed
// comparison. The exit status is dropped: a caller learns of a failure from the text alone, which
// is empty if the pipe couldn't be opened.
std::string run_python(const fs::path& folder, const std::string& script) {
    const fs::path path = folder / "check.py";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the interpreter opens the file.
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

// One app on a fresh temporary folder for each test, drawn by a headless harness. A test either
// types and clicks through the harness or sets `app_->shoot` and `app_->form` directly; after a
// direct change it must draw a frame before it asks what the screen shows.
class ShootScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The language is shared by the whole process, and the labels the tests look for are
        // English, so it is set before the app is made and put back in TearDown.
        api::set_language("en");
        auto opened =
            Session::open_in(app_dir::Found{home_, app_dir::kFromLauncher}, "VeskBallisticTest-shoot");
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, h_.shell);
        ASSERT_TRUE(app_->session.store);
        // The starting form must already be a complete profile: many tests dereference
        // `to_profile()` without a check of their own.
        ASSERT_TRUE(app_->form.to_profile().has_value());
        // The first frame lays the screen out; until then the harness has no items to find or
        // click.
        h_.frame(*app_);
    }
    void TearDown() override {
        // The app goes first, while the harness whose shell it was created with and the folder it
        // works in still exist.
        app_.reset();
        api::set_language("en");
    }

    // Types `text` over the whole content of the number field `id` and presses Enter.
    void enter(std::string_view id, std::string_view text) {
        // An ASSERT in a helper leaves the helper, not the test: after a missed click the test
        // runs on with the old value, and its later checks fail too.
        ASSERT_TRUE(h_.click(*app_, id)) << id;
        ImGuiIO& io = ImGui::GetIO();
        // Ctrl+A selects the old content so the typed characters replace it. Ctrl must be up again
        // before the text goes in, or the characters would count as shortcuts rather than text.
        io.KeyCtrl = true;
        h_.key(*app_, ImGuiKey_A);
        io.KeyCtrl = false;
        io.AddInputCharactersUTF8(std::string(text).c_str());
        h_.frame(*app_);
        // Enter commits the text. The frame after it lets the rest of the screen be drawn from the
        // new value, so a caller can check the readouts at once.
        h_.key(*app_, ImGuiKey_Enter);
        h_.frame(*app_);
    }

    // The centre of the item called `label`, as last laid out. A missing item is recorded as a
    // failure and gives (0, 0), so the test goes on without reading a null pointer.
    ImVec2 middle(std::string_view label) const {
        const auto* item = h_.find(label);
        EXPECT_NE(item, nullptr) << label;
        if (item == nullptr) return ImVec2(0, 0);
        return ImVec2((item->min.x + item->max.x) / 2, (item->min.y + item->max.y) / 2);
    }

    ::vesk::test::TempDir scratch_;
    // A reference into `scratch_`, so it must be declared after it. Members are destroyed in
    // reverse order, which also ends `app_` before `h_` and the folder last.
    const fs::path& home_ = scratch_.path();
    Harness h_;
    std::unique_ptr<App> app_;
};

// Every number on the screen, checked against the solver's solution of `shot` and the unit texts, for one
// display-unit system. The caller states the shot from what it typed, in SI, worked out by hand: the screen's
// own reading of its inputs is what is under test.
void expect_readouts(const Harness& h, const App& app, const api::Profile& profile, const api::Shot& shot) {
    const bool moa = profile.scope.units == api::AngleUnit::moa;
    const double unit = moa ? kMoa : 0.001;
    const double click = profile.scope.click_rad;
    // Solved afresh from the caller's shot, not taken from the app, so a wrong reading of a field
    // on the screen can't hide in both sides of the comparison.
    const auto solved = shot.solve(profile);
    ASSERT_TRUE(solved.has_value()) << solved.error().text();
    const engine::Solution& s = *solved;
    const double lead = shot.lead_of(s);
    // Whole clicks, rounded to the nearest: 5.12 mil at 0.1 mil a click is 51.2, so 51 clicks.
    const auto e = static_cast<std::int64_t>(std::llround(s.elevation_rad / click));
    // The lead is taken out of the windage before it is turned into clicks: the turret is dialled
    // for the wind, and the lead is held in the reticle. The windage text below keeps the lead in,
    // so with a moving target the two differ on purpose.
    const auto w = static_cast<std::int64_t>(std::llround((s.windage_rad - lead) / click));
    const int decimals = moa ? 1 : 2;
    const std::string word = moa ? "MOA" : "MIL";

    // The sign becomes a word and the number is shown without it. Exactly zero counts as UP, and
    // as R for windage.
    const std::string elevation = (s.elevation_rad >= 0 ? "UP " : "DOWN ") +
                                  api::num(decimals, std::abs(s.elevation_rad / unit)) + " " + word;
    const std::string windage =
        (s.windage_rad >= 0 ? "R " : "L ") + api::num(decimals, std::abs(s.windage_rad / unit)) + " " + word;
    EXPECT_TRUE(h.shows("Elevation: " + elevation)) << elevation;
    EXPECT_TRUE(h.shows("Windage: " + windage)) << windage;
    // The dial line gives one click count twice: as a turret reading, which needs the click size
    // in the scope's own unit (`click / unit`, 0.1 for a tenth-mil click), and as a number of
    // clicks with a direction.
    const std::string elev_dial =
        "Dial " + api::turret_reading(e, click / unit) + " · " + api::clicks_text(e, "up", "down");
    const std::string wind_dial =
        "Dial " + api::turret_reading(w, click / unit) + " · " + api::clicks_text(w, "right", "left");
    EXPECT_TRUE(h.shows("Elevation dial: " + elev_dial)) << elev_dial;
    EXPECT_TRUE(h.shows("Windage dial: " + wind_dial)) << wind_dial;

    const api::DisplayUnits& units = app.form.units;
    // Energy has no unit choice of its own here: it follows the velocity, joules with m/s and
    // ft·lb with fps. Drop and drift follow the length unit.
    const bool mps = units.velocity == api::SpeedUnit::mps;
    const bool mm = units.length == api::LenUnit::mm;
    // Millimetres are shown whole, inches to one decimal: 0.127 m is "127 mm" or "5.0" inches
    // before `num` shapes the text.
    const auto length = [&](double m) {
        return mm ? api::num(0, m * 1000) + " mm" : api::num(1, m / 0.0254) + " in";
    };
    // The Mach label changes strictly below 1, so a bullet at exactly Mach 1 isn't called
    // subsonic.
    for (const std::string& item : {
             "Time: " + api::num(3, s.time_s) + " s",
             "Velocity: " +
                 (mps ? api::num(0, s.velocity_mps) + " m/s" : api::num(0, s.velocity_mps / 0.3048) + " fps"),
             "Energy: " +
                 (mps ? api::num(0, s.energy_j) + " J" : api::num(0, s.energy_j / 1.3558179483) + " ft·lb"),
             "Drop: " + length(s.drop_m),
             "Drift: " + length(s.windage_m),
             std::string(s.mach < 1 ? "Mach · subsonic" : "Mach") + ": " + api::num(2, s.mach),
         }) {
        EXPECT_TRUE(h.shows(item)) << item;
    }
}

// Runs one app through both unit systems, so the second half also checks that switching leaves the
// stored SI values alone: the wind isn't typed again, yet the shot still expects 4.4704 m/s.
TEST_F(ShootScreenTest, TheNumbersShownAreTheSolversInTwoUnitSystems) {
    const api::Profile profile = *app_->form.to_profile();

    // Yards, fps, inches: 500 yd = 457.2 m, 10 mph = 4.4704 m/s from 3 o'clock, the muzzle velocity 5 % up.
    enter("distance", "500");
    // The stored distance is checked apart from the readouts: a bad conversion fails here, with
    // its own number, rather than as a dozen wrong texts.
    EXPECT_NEAR(app_->shoot.distance_m, 457.2, 1e-9);
    enter("wind_speed", "10");
    EXPECT_NEAR(app_->shoot.wind_speed_mps, 4.4704, 1e-9);
    enter("wind_from", "90");
    app_->shoot.velocity_adjust_pct = 5;
    h_.frame(*app_);
    // The shot's fields in order: distance in metres, wind in m/s, the direction it comes from in
    // degrees, the velocity factor (5 % up is 1.05) and the target's own speed.
    expect_readouts(h_, *app_, profile, api::Shot{457.2, 4.4704, 90, 1.05, 0});

    // Metres, m/s, millimetres, km/h: 730 m, the same wind (16.09344 km/h) from 45°, the velocity 3 % down.
    app_->form.switch_display(metric_kmh_wind());
    h_.frame(*app_);
    enter("distance", "730");
    EXPECT_NEAR(app_->shoot.distance_m, 730, 1e-9);
    enter("wind_from", "45");
    app_->shoot.velocity_adjust_pct = -3;
    h_.frame(*app_);
    // The Shoot state keeps the units it was last drawn in; they must have caught up with the
    // form's after the switch.
    EXPECT_EQ(app_->shoot.display_units, metric_kmh_wind());
    // The profile is read from the form again, since the switch rewrote the texts of its fields in
    // the new units.
    expect_readouts(h_, *app_, *app_->form.to_profile(), api::Shot{730, 4.4704, 45, 0.97, 0});
}

TEST_F(ShootScreenTest, ATypedVelocityFliesThatMuzzleVelocityAsTheSolverGivesIt) {
    const api::Profile profile = *app_->form.to_profile();
    const double mv_mps = profile.bullet.muzzle_velocity_mps;
    // 10 % over the profile's velocity, typed in fps to 0.1: what the solver must fly is that typed speed.
    const std::string typed = api::fixed(1, mv_mps * 1.1 / 0.3048);
    // Taken back from the typed text, not from `mv_mps * 1.1`: the text is rounded to 0.1 fps, and
    // the comparison must start from the same rounded speed the field receives.
    const double typed_mps = std::stod(typed) * 0.3048;
    enter("distance", "800");
    enter("wind_speed", "0");
    enter("velocity", typed);
    h_.frame(*app_);

    // The expected values skip `api::Shot` and go straight to the engine, with the typed speed put
    // in as the muzzle velocity. That checks that the percentage kept by the screen leads back to
    // the speed the user typed.
    engine::ShotInput input = profile.to_shot_input();
    input.target.distance_m = 800 * 0.9144;
    input.bullet.muzzle_velocity_mps = typed_mps;
    // A wind speed of 0 has to equal no wind at all, so the direct solution gets an empty list.
    input.winds.clear();
    const auto direct = engine::solve(input);
    ASSERT_TRUE(direct.has_value()) << direct.error().text();
    const bool moa = profile.scope.units == api::AngleUnit::moa;
    const double unit = moa ? kMoa : 0.001;
    const std::string elevation =
        "Elevation: UP " + api::num(moa ? 1 : 2, direct->elevation_rad / unit) + (moa ? " MOA" : " MIL");
    EXPECT_TRUE(h_.shows(elevation)) << elevation;
    const std::string time = "Time: " + api::num(3, direct->time_s) + " s";
    EXPECT_TRUE(h_.shows(time)) << time;
    const std::string velocity = "Velocity: " + api::num(0, direct->velocity_mps / 0.3048) + " fps";
    EXPECT_TRUE(h_.shows(velocity)) << velocity;
    const auto clicks =
        static_cast<std::int64_t>(std::llround(direct->elevation_rad / profile.scope.click_rad));
    // `fire` feeds the turrets and the log, so its clicks are held to the same direct solution as
    // the texts on the screen.
    EXPECT_EQ(shoot_screen::fire(app_->shoot, profile).elev, clicks);
    // Flown at the profile's own velocity, the bullet drops further: the adjustment shows.
    input.bullet.muzzle_velocity_mps = mv_mps;
    // The slower bullet needs more elevation. Without this check the test would also pass if the
    // typed velocity changed nothing in the solution.
    EXPECT_GT(engine::solve(input)->elevation_rad, direct->elevation_rad);
}

// There is no wind in this test, so the whole sideways angle that matters here comes from the
// target's movement. It checks that the readout includes that lead, the clicks leave it out, and
// the aim point carries it.
TEST_F(ShootScreenTest, WindageClicksLeaveTheLeadOutWhileTheReadoutHoldsIt) {
    const api::Profile profile = *app_->form.to_profile();
    enter("distance", "600");
    app_->shoot.lead_position = 2.0 / 3;  // "Run", to the right
    h_.frame(*app_);
    // The slider at two thirds: (e^2.6 − 1) / (e^3.9 − 1) of 30 mph to the right.
    const double run_mps = (std::exp(2.6) - 1) / (std::exp(3.9) - 1) * 30 * 0.44704;
    // 600 yd is 548.64 m. The slider works out at 12.46 / 48.40 × 30 = 7.7 mph, or about 3.45 m/s.
    // The wind is 0, so its direction of 90° has no effect.
    expect_readouts(h_, *app_, profile, api::Shot{548.64, 0, 90, 1, run_mps});

    const shoot_screen::Firing firing = shoot_screen::fire(app_->shoot, profile);
    ASSERT_TRUE(firing.solution);
    // A lead to the right is positive, the same sign as windage to the right.
    EXPECT_GT(firing.lead_rad, 0);
    EXPECT_EQ(firing.wind, shoot_screen::clicks_of(firing.solution->windage_rad - firing.lead_rad,
                                                   profile.scope.click_rad));
    // Guards the check above: if the lead were smaller than the rounding to whole clicks, both
    // counts could agree and the test would prove nothing.
    EXPECT_NE(firing.wind, shoot_screen::clicks_of(firing.solution->windage_rad, profile.scope.click_rad));
    const std::string line =
        scope_kit::wind_plus_lead(firing.solution->windage_rad, firing.lead_rad, 0.001, false);
    // 0.001 and `false` ask for the text in mil, so this line relies on the fixture's profile
    // having a mil scope.
    EXPECT_TRUE(h_.shows(line)) << line;

    // In Dial mode with the lead held, the turrets are on the solution: "CENTRED", the aim point off C.
    ASSERT_TRUE(h_.click(*app_, "Dial"));
    h_.frame(*app_);
    // "CENTRED" compares the turrets with the clicks to dial, and those leave out the lead. The
    // aim point still sits right of the middle, because the lead is held and not dialled.
    EXPECT_TRUE(h_.shows("CENTRED"));
    const ImVec2 aim = middle("aim point");
    const ImVec2 glass = middle("scope_glass");
    EXPECT_GT(aim.x - glass.x, 1.0f);
}

// Three states in turn: a form with no name gives no profile, so the card replaces the shot; a
// distance of 0.5 m gives the zero-distance card; 1 m is far enough for a shot.
TEST_F(ShootScreenTest, AnIncompleteFormAndAShortDistanceShowTheirCards) {
    app_->form.name = "";
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("This profile isn't complete yet."));
    EXPECT_FALSE(h_.shows("Log Shot"));

    // The distance is set directly, below 1 m, with a profile that is complete again. The name
    // alone was what made the form incomplete.
    app_->form.name = "Never saved";
    app_->shoot.distance_m = 0.5;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("subtitle Never saved · mil · MIL grid") ||
                h_.shows("subtitle Never saved · MOA · MOA grid"));
    EXPECT_TRUE(h_.shows("Distance is 0"));
    // The inputs stay on the screen under this card so the user can mend the distance; what needs
    // a solution, Dope and the glass, is gone.
    EXPECT_TRUE(h_.shows("lead slider"));
    EXPECT_FALSE(h_.shows("Dope"));
    EXPECT_FALSE(h_.shows("scope_glass"));

    app_->shoot.distance_m = 1;
    h_.frame(*app_);
    EXPECT_FALSE(h_.shows("Distance is 0"));
    EXPECT_TRUE(h_.shows("Log Shot"));
}

// A zero the bullet can't reach fails every shot: the screen names the zero, in its own units, not the
// target the solver was flying to.
TEST_F(ShootScreenTest, AnUnreachableZeroIsNamedAsTheZeroInTheScreensUnits) {
    api::ProfileForm& f = app_->form;
    f.weight = "40";
    f.diameter = "0.224";
    // An empty length still leaves a complete profile, as the screen goes on to the solver's
    // refusal instead of the incomplete card.
    f.length = "";
    f.drag_choice = api::DragChoice::G1;
    f.bc = "0.138";
    f.muzzle_velocity = "1070";
    f.zero_distance = "2000";
    // The target is at 300 yd, far nearer than the zero of 2000 yd, so a message about the target
    // would name the wrong distance.
    app_->shoot.distance_m = 300 * 0.9144;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("No solution at this distance"));
    EXPECT_TRUE(h_.shows("Zero distance 2000 yards is beyond the bullet's reach"));

    // Switching rewrites the field: 2000 yd × 0.9144 = 1828.8 m. The message has to follow both
    // the new number and the new unit word.
    f.switch_display(metric_kmh_wind());
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Zero distance 1828.8 metres is beyond the bullet's reach"));

    // A reachable zero and a target beyond the bullet's reach: the target, in the screen's units.
    f.zero_distance = "50";
    // The form is in metres by now, so the "50" typed above is 50 m. 2200 m is within what the
    // distance field accepts but too far for this bullet.
    app_->shoot.distance_m = 2200;
    h_.frame(*app_);
    const auto firing = shoot_screen::fire(app_->shoot, *f.to_profile());
    ASSERT_FALSE(firing.solution.has_value());
    const std::string why = shoot_screen::refusal_text(firing, *f.to_profile(), f.units);
    EXPECT_TRUE(why.starts_with("Target at 2200 metres is beyond the bullet's reach (")) << why;
    EXPECT_TRUE(h_.shows(why)) << why;
}

// `last_auto_dial` holds the solution last put on the turrets. Dial mode compares a new solution
// with that, not with the turrets, and this is what lets it tell the user's own clicks from a
// changed shot.
TEST_F(ShootScreenTest, DialModeFollowsAChangedSolutionButKeepsTheUsersClicks) {
    enter("distance", "800");
    ASSERT_TRUE(h_.click(*app_, "Dial"));
    // Copied by value: the state is overwritten when the distance changes below.
    const auto solution = *app_->shoot.last_auto_dial;
    EXPECT_EQ(app_->shoot.dialed_elev, solution.first);
    EXPECT_NE(solution.first, 0);

    // One click off: kept frame after frame, "CENTRED" gone.
    app_->shoot.dialed_elev += 1;
    h_.frames(*app_, 3);
    EXPECT_EQ(app_->shoot.dialed_elev, solution.first + 1);
    EXPECT_FALSE(h_.shows("CENTRED"));

    // A new distance puts the new solution on the turrets.
    enter("distance", "900");
    h_.frame(*app_);
    // The farther target needs more elevation. The check is against the solution plus the user's
    // extra click, so a turret left as it was can't pass.
    EXPECT_GT(app_->shoot.dialed_elev, solution.first + 1);
    EXPECT_EQ(app_->shoot.last_auto_dial->first, app_->shoot.dialed_elev);
    EXPECT_TRUE(h_.shows("CENTRED"));

    // Holdover zeroes the turrets; a double click on the elevation turret still dials the solution.
    ASSERT_TRUE(h_.click(*app_, "Holdover"));
    EXPECT_EQ(app_->shoot.dialed_elev, 0);
    EXPECT_FALSE(app_->shoot.last_auto_dial);
    // The turret is looked up after the switch to Holdover, so the position is the one now drawn.
    const ImVec2 turret = middle("elev_turret");
    ImGuiIO& io = ImGui::GetIO();
    // The pointer is moved a frame before the press so the turret is already hovered when the
    // button goes down.
    io.MousePos = turret;
    h_.frame(*app_);
    // Press and release each need a frame of their own for ImGui to see the change. Two presses at
    // one spot in close succession make its double click.
    for (int i = 0; i < 2; ++i) {
        io.MouseDown[0] = true;
        h_.frame(*app_);
        io.MouseDown[0] = false;
        h_.frame(*app_);
    }
    EXPECT_EQ(app_->shoot.dialed_elev, shoot_screen::fire(app_->shoot, *app_->form.to_profile()).elev);
}

// The rocker does the same on the Shoot screen and in the Shooting View, through one function.
TEST(ShootTurn, TheRockerPutsTheSolutionOrZeroOnTheTurretsAndZeroesTruing) {
    struct Case {
        bool dial;
        std::int64_t elev, wind;
    };
    // The third case dials a solution of 0, 0: `last_auto_dial` must then hold that pair and not
    // be empty, since empty is how Holdover is marked.
    for (const Case& c : {Case{true, 42, -3}, Case{false, 42, -3}, Case{true, 0, 0}}) {
        ShootState state;
        state.dialed_elev = 7;
        state.dialed_wind = 5;
        state.truing_elev = 2;
        state.truing_wind = -1;
        state.last_auto_dial = std::pair<std::int64_t, std::int64_t>{1, 1};
        shoot_screen::switch_mode(state, c.dial, c.elev, c.wind);
        EXPECT_EQ(state.dial_mode, c.dial);
        EXPECT_EQ(state.dialed_elev, c.dial ? c.elev : 0);
        EXPECT_EQ(state.dialed_wind, c.dial ? c.wind : 0);
        EXPECT_EQ(state.last_auto_dial, c.dial ? std::optional(std::pair(c.elev, c.wind)) : std::nullopt);
        EXPECT_EQ(state.truing_elev, 0);
        EXPECT_EQ(state.truing_wind, 0);
        // Dial mode then follows a changed solution and leaves an unchanged one alone.
        state.dialed_elev += 1;
        // Traced for 42 in Dial mode: the turret goes to 43 by hand, the same solution 42 leaves
        // it at 43, and 44 replaces it. In Holdover the turret goes from 0 to 1 and neither call
        // touches it.
        shoot_screen::follow_solution(state, c.elev, c.wind);
        EXPECT_EQ(state.dialed_elev, c.dial ? c.elev + 1 : 1);
        shoot_screen::follow_solution(state, c.elev + 2, c.wind);
        EXPECT_EQ(state.dialed_elev, c.dial ? c.elev + 2 : 1);
    }
}

// The glass turret moves one click for 7 points, and to the right is down. 20 points are 2 6/7
// clicks: two are turned and −6/7 is carried in `drag_rest`.
TEST_F(ShootScreenTest, DraggingTheElevationTurret20PointsRightTakesTwoClicks) {
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 turret = middle("elev_turret");
    io.MousePos = turret;
    h_.frame(*app_);
    io.MouseDown[0] = true;
    h_.frame(*app_);
    io.MousePos = ImVec2(turret.x + 20, turret.y);
    h_.frame(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, -2);
    EXPECT_NEAR(app_->shoot.drag_rest[0], -6.0 / 7, 1e-6);
    // 6 more points add −6/7 to the carried −6/7, which makes −1 5/7: one more click, and −5/7
    // stays. Without the carried part a slow drag of a few points a frame would never turn the
    // turret.
    io.MousePos = ImVec2(turret.x + 26, turret.y);  // the carried fraction makes the next click
    h_.frame(*app_);
    EXPECT_EQ(app_->shoot.dialed_elev, -3);
    io.MouseDown[0] = false;
    h_.frame(*app_);
    // Releasing the button drops the fraction, so the next drag starts from zero.
    EXPECT_EQ(app_->shoot.drag_rest[0], 0);

    // The wheel over the windage turret: +1 per event up, −1 per event down.
    io.MousePos = middle("wind_turret");
    h_.frame(*app_);
    h_.shell.wheel = {1.0f, 0.25f, -3.0f, 2.0f};
    h_.frame(*app_);
    // The size of an event doesn't count, just its sign: +1 +1 −1 +1 = 2. Adding the raw values up
    // would give 0.25.
    EXPECT_EQ(app_->shoot.dialed_wind, 2);
}

// Feeds `turn` directly, with no window. The input's fields are double click, button held,
// hovered, points dragged since the last frame, and wheel events.
TEST(ShootTurn, DoubleClickDragAndWheelSaturate) {
    struct Case {
        const char* what;
        shoot_screen::TurretInput input;
        std::int64_t clicks;
        double rest;
        std::int64_t want_clicks;
        double want_rest;
    };
    // Half a notch down still counts as one click, and two events up in one frame count as two.
    const std::array<float, 2> up{1.0f, 1.0f};
    const std::array<float, 1> down{-0.5f};
    // Each row gives the clicks and the carried fraction before and after. A double click wins
    // over a drag in the same frame and clears the fraction. The huge drags must be limited before
    // they become integers, since converting a float beyond the 64-bit range is undefined.
    const Case cases[] = {
        {"double click dials", {true, true, true, 50, {}}, 3, 0.5, 42, 0},
        {"7 points left is a click up", {false, true, false, -7, {}}, 0, 0, 1, 0},
        {"released drops the fraction", {false, false, false, 0, {}}, 5, 0.9, 5, 0},
        {"wheel only while hovered", {false, false, false, 0, up}, 5, 0, 5, 0},
        {"wheel up", {false, false, true, 0, up}, 5, 0, 7, 0},
        {"wheel down", {false, false, true, 0, down}, 5, 0, 4, 0},
        {"wheel at the top stays there", {false, false, true, 0, up}, kMax, 0, kMax, 0},
        {"a huge drag saturates", {false, true, false, -1e30f, {}}, kMax - 1, 0, kMax, 0},
        {"a huge drag down saturates", {false, true, false, 1e30f, {}}, kMin + 1, 0, kMin, 0},
        {"no number moves nothing",
         {false, true, false, std::numeric_limits<float>::quiet_NaN(), {}},
         9,
         0,
         9,
         0},
    };
    for (const Case& c : cases) {
        std::int64_t clicks = c.clicks;
        double rest = c.rest;
        // 42 is the solution's click count, which a double click puts on the turret.
        shoot_screen::turn(c.input, clicks, rest, 42);
        EXPECT_EQ(clicks, c.want_clicks) << c.what;
        EXPECT_NEAR(rest, c.want_rest, 1e-9) << c.what;
    }
}

// ImGui's clock advances by `DeltaTime` at each frame, so one long frame stands in for waiting:
// 2.39 s is just inside the 2.4 s, and 0.02 s more makes 2.41.
TEST_F(ShootScreenTest, TheToastLasts2Point4Seconds) {
    ImGuiIO& io = ImGui::GetIO();
    app_->shoot.flash_at("Hello", ImGui::GetTime());
    // Cleared so the request found below must come from the frame with the toast.
    h_.shell.timed_repaints.clear();
    io.DeltaTime = 2.39f;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("toast Hello"));
    ASSERT_FALSE(h_.shell.timed_repaints.empty());
    // With no input nothing would draw the screen again, and the toast would stay up after its
    // time; so while it shows, the screen asks for another frame a quarter of a second later.
    EXPECT_EQ(h_.shell.timed_repaints.back(), std::chrono::milliseconds(250));
    io.DeltaTime = 0.02f;
    h_.frame(*app_);
    // Back to an ordinary step, so later frames don't jump the clock.
    io.DeltaTime = 1.0f / 60.0f;
    EXPECT_FALSE(h_.shows("toast Hello"));
    EXPECT_FALSE(app_->shoot.toast);
}

TEST_F(ShootScreenTest, LogShotWritesARowThatOpenpyxlReadsBack) {
    enter("distance", "400");
    ASSERT_TRUE(h_.click(*app_, "Log Shot"));
    h_.frame(*app_);
    ASSERT_TRUE(app_->shoot.toast);
    EXPECT_EQ(app_->shoot.toast->text, "Shot 1 logged");
    EXPECT_TRUE(h_.shows("toast Shot 1 logged"));

    fs::path log;
    // The log is found by its folder and extension, as its file name isn't fixed by this test.
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        if (entry.path().parent_path().filename() == "Shot logs" && entry.path().extension() == ".xlsx") {
            log = entry.path();
        }
    }
    ASSERT_FALSE(log.empty());
    const api::Profile profile = *app_->form.to_profile();
    const auto e = shoot_screen::fire(app_->shoot, profile).elev;
    // The columns are looked up by their headings, so moving a column doesn't break the test.
    // `index` counts from 0 and openpyxl's cells from 1, hence the + 1. A `max_row` of 2 is the
    // heading row and exactly one shot.
    const std::string out =
        run_python(home_,
                   "import openpyxl\n"
                   "ws = openpyxl.load_workbook(r'''" +
                       log.string() +
                       "''')['Shot log']\n"
                       "h = [c.value for c in ws[1]]\n"
                       "print(ws.max_row, ws.cell(2, h.index('Entry') + 1).value)\n"
                       "print(ws.cell(2, h.index('Elevation (clicks, + up)') + 1).value)\n");
    EXPECT_EQ(out, "2 Log Shot\n" + std::to_string(e) + "\n") << out;

    // Without a storage nothing is written and the toast says why.
    app_->session.store.reset();
    ASSERT_TRUE(h_.click(*app_, "Log Shot"));
    EXPECT_EQ(app_->shoot.toast->text, "Shot not logged: choose a storage first");
}

TEST_F(ShootScreenTest, DopeAndTheGlassOpenTheirViews) {
    ASSERT_TRUE(h_.click(*app_, "Dope"));
    ASSERT_TRUE(app_->dope);
    EXPECT_EQ(app_->dope->profile_name, app_->form.to_profile()->name);
    EXPECT_EQ(app_->dope->content.rows.size(), 51u);
    app_->dope.reset();
    // With the Dope view closed, a frame is drawn so the click on the glass meets the Shoot screen
    // again.
    h_.frame(*app_);
    ASSERT_TRUE(h_.click(*app_, "scope_glass"));
    EXPECT_TRUE(app_->shoot.view);
}

// The truing badge stays inside the Shoot column when its translation is wider than its loupe.
TEST_F(ShootScreenTest, TheTruingBadgeStaysInsideTheColumnInEveryLanguage) {
    for (const char* code : {"en", "de", "ru"}) {
        // TearDown sets English again, so the last language here doesn't leak into the next test.
        // Two frames let the layout settle on the new text widths before it is measured.
        api::set_language(code);
        h_.frames(*app_, 2);
        const auto* badge = h_.find("drag to hit");
        const auto* left = h_.find("left column");
        ASSERT_TRUE(badge != nullptr && left != nullptr) << code;
        // The badge must start at least 24 points right of the left column's edge, even with a
        // longer translation.
        EXPECT_GE(badge->min.x, left->max.x + 24) << code;
    }
}

TEST_F(ShootScreenTest, AUnitButtonSwitchesTheFormAndIsRemembered) {
    ASSERT_TRUE(h_.click(*app_, "unit yd"));
    // One click has to reach two places: the open form, whose fields are rewritten, and the app's
    // current units.
    EXPECT_EQ(app_->form.units.distance, api::DistUnit::m);
    EXPECT_EQ(app_->current_units().distance, api::DistUnit::m);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("unit m"));
    // Remembering the choice writes it to storage, and a failure there would show as an error in
    // the status line.
    EXPECT_FALSE(app_->status_is_error);
}

// Fields take any number and bring it into range rather than refuse it. Each limit is checked on
// the stored value.
TEST_F(ShootScreenTest, TypedValuesAreClampedAndDirectionsWrap) {
    struct Direction {
        const char* typed;
        double stored;
    };
    // North is stored as 360, never 0. −90 + 360 = 270, 725 − 720 = 5, and 45.4 is rounded to
    // whole degrees.
    for (const Direction d :
         {Direction{"0", 360}, Direction{"-90", 270}, Direction{"725", 5}, Direction{"45.4", 45}}) {
        enter("wind_from", d.typed);
        EXPECT_EQ(app_->shoot.wind_from_deg, d.stored) << d.typed;
    }
    enter("wind_speed", "300");
    // The wind stops at 200 mph, about 89.4 m/s; the next check makes sure the screen shows the
    // limited value and not the 300 typed.
    EXPECT_NEAR(app_->shoot.wind_speed_mps, 200 * 0.44704, 1e-9);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("Wind Speed 200.0 mph"));

    const double mv = app_->form.to_profile()->bullet.muzzle_velocity_mps / 0.3048;
    // 25 % over the profile's velocity is beyond the adjustment's limit of 20 %, so the adjustment
    // ends at exactly 20 whatever the profile.
    enter("velocity", api::fixed(1, mv * 1.25));
    EXPECT_EQ(app_->shoot.velocity_adjust_pct, 20);
    enter("distance", "99999");
    // The distance limit is 2500 yd, which is 2286 m.
    EXPECT_NEAR(app_->shoot.distance_m, 2500 * 0.9144, 1e-9);

    // A typed minus zero is a plain zero: nothing shows "-0.0".
    for (const char* typed : {"-0", "-0.0", "-0e3"}) {
        enter("distance", typed);
        EXPECT_EQ(app_->shoot.distance_m, 0) << typed;
        // −0.0 == 0 is true, so the comparison above can't see the sign; `signbit` can.
        EXPECT_FALSE(std::signbit(app_->shoot.distance_m)) << typed;
        enter("wind_speed", typed);
        EXPECT_FALSE(std::signbit(app_->shoot.wind_speed_mps)) << typed;
        h_.frame(*app_);
        EXPECT_TRUE(h_.shows("Wind Speed 0.0 mph")) << typed;
        EXPECT_EQ(api::fixed(1, api::from_si(api::DistUnit::yd, app_->shoot.distance_m)), "0.0") << typed;
    }

    // The slider's ends are whole numbers in the unit on show. 2500 yd is 2286 m, so the metre
    // slider stops just under it at 2285; in feet both ends are three times those in yards.
    EXPECT_EQ(shoot_screen::distance_slider_range(api::DistUnit::m), std::pair(25, 2285));
    EXPECT_EQ(shoot_screen::distance_slider_range(api::DistUnit::yd), std::pair(25, 2500));
    EXPECT_EQ(shoot_screen::distance_slider_range(api::DistUnit::ft), std::pair(75, 7500));
}

TEST_F(ShootScreenTest, TabFromAFieldSkipsTheSliders) {
    enter("distance", "600");
    const double distance = app_->shoot.distance_m;
    ASSERT_NEAR(distance, 600 * 0.9144, 1e-9);
    ASSERT_TRUE(h_.click(*app_, "distance"));
    h_.key(*app_, ImGuiKey_Tab);
    h_.frame(*app_);
    // Tab stops at the unit button and the slider under Distance too (the arrows move it), but neither
    // takes typed text.
    for (int stop = 0; h_.focused_label() != "velocity"; ++stop) {
        // Bounds the walk: if Tab never reached the Velocity field, the loop would otherwise run
        // for ever.
        ASSERT_LT(stop, 3) << h_.focused_label();
        // Text typed at a stop that isn't a text field must be ignored. "100" would be a valid
        // distance, so a slider that opened for typing would show up in the next check.
        h_.type_focused(*app_, "100");
        EXPECT_EQ(app_->shoot.distance_m, distance);
        h_.key(*app_, ImGuiKey_Tab);
        h_.frame(*app_);
    }
    h_.type_focused(*app_, "100");
    h_.key(*app_, ImGuiKey_Enter);
    h_.frame(*app_);
    // The slider under Distance took nothing; the text went to the Velocity field, the next field.
    EXPECT_EQ(app_->shoot.distance_m, distance);
    // 100 fps is far under the profile's velocity, so the adjustment stops at its lower limit of
    // −20 %. That value proves the text arrived here.
    EXPECT_EQ(app_->shoot.velocity_adjust_pct, -20);
}

TEST_F(ShootScreenTest, TheLeadSliderSnapsToZeroNearTheMiddle) {
    app_->shoot.lead_position = 0.5;
    h_.frames(*app_, 2);  // the "Wind + Lead" line may bring the scroll bar
    const auto* slider = h_.find("lead slider");
    ASSERT_NE(slider, nullptr);
    // The track is inset 22 points at each end of the item, 44 in all, so the click is placed
    // along the track and not along the whole item.
    const float track_left = slider->min.x + 22;
    const float track = slider->max.x - slider->min.x - 44;
    // The position runs from −1 to 1 over the track, so 0.504 of the way is 2 × 0.504 − 1 = 0.008:
    // near enough to the middle to become exactly 0. The slider started at 0.5, so a click that
    // did nothing would fail.
    h_.click_at(*app_, ImVec2(track_left + track * 0.504f, (slider->min.y + slider->max.y) / 2));
    EXPECT_EQ(app_->shoot.lead_position, 0);
    EXPECT_TRUE(h_.shows("lead header 0 mph"));

    // One point inside the item's right edge is already past the end of the track, and the
    // position is held at 1.
    h_.click_at(*app_, ImVec2(slider->max.x - 1, (slider->min.y + slider->max.y) / 2));
    EXPECT_EQ(app_->shoot.lead_position, 1);
    EXPECT_NEAR(api::lead_speed_at(1), 30 * 0.44704, 1e-9);
}

TEST(ShootTexts, LeadAndReadoutTexts) {
    api::set_language("en");
    // Speeds under ten get one decimal and others none. 9.96 would round to "10.0", so it has to
    // be treated as ten and written "10".
    EXPECT_EQ(scope_kit::speed_text(1.6502), "1.7");
    EXPECT_EQ(scope_kit::speed_text(9.96), "10");
    EXPECT_EQ(scope_kit::speed_text(48.28), "48");
    EXPECT_EQ(scope_kit::lead_header(0, 0, 0.001, "mph", api::WindUnit::mph), "0 mph");
    // Position −1 is the left end of the slider, full speed. The angle is negative for left, and
    // 0.0015 / 0.001 gives the 1.5 mil.
    EXPECT_EQ(scope_kit::lead_header(-1, -0.0015, 0.001, "mph", api::WindUnit::mph), "← 30 mph · L 1.5 mil");
    EXPECT_EQ(shoot_screen::readout_value(0, 0.001, false, "UP", "DOWN"), "UP 0 MIL");
    EXPECT_EQ(shoot_screen::readout_value(-0.0123456, 0.001, false, "UP", "DOWN"), "DOWN 12.35 MIL");
    EXPECT_EQ(shoot_screen::readout_value(0, kMoa, true, "R", "L"), "R 0 MOA");
    // The first argument is the total with the lead already in it; the wind's share is the
    // difference, 0.9 − 0.4 = 0.5.
    EXPECT_EQ(scope_kit::wind_plus_lead(0.0009, 0.0004, 0.001, false), "Wind R 0.5 + Lead R 0.4 = R 0.9 mil");
    engine::Solution s;
    s.mach = 0.99;
    // Row 5 of the summary is the Mach row. A change in the order of the rows must be followed
    // here.
    EXPECT_EQ(shoot_screen::summary(s, api::DisplayUnits{})[5].name, "Mach · subsonic");
    s.mach = 1.0;
    EXPECT_EQ(shoot_screen::summary(s, api::DisplayUnits{})[5].name, "Mach");
    EXPECT_EQ(shoot_screen::wrap_direction(0), 360);
    EXPECT_EQ(shoot_screen::wrap_direction(-90), 270);
    EXPECT_EQ(shoot_screen::wrap_direction(725), 5);
}

TEST(ScopePicture, TheGlassNeverShrinksBelow60) {
    for (const auto& [width, height] :
         {std::pair(10.0f, 10.0f), std::pair(300.0f, 420.0f), std::pair(2000.0f, 300.0f)}) {
        // At a height of 300 the height rule alone gives (300 − 198) / 2.8, about 36, so the floor
        // of 60 has to take over.
        EXPECT_GE(shoot_screen::scope_geometry(ImVec2(0, 0), width, height).radius, 60.0f)
            << width << " " << height;
    }
    const auto g = shoot_screen::scope_geometry(ImVec2(10, 20), 446, 560);
    // Here the height decides: 362 / 2.8 is about 129.3. The picture is then 2.7812 × 129.3 + 186,
    // about 545.6 high, within the 560 given.
    EXPECT_NEAR(g.radius, (560 - 198) / 2.8f, 1e-3);
    EXPECT_NEAR(g.picture.max.y - g.picture.min.y, 2.7812f * g.radius + 186, 1e-3);
}

// Mended: past a glass radius of about 233 points (a 1920 x 1080 window) the truing-windage turret and its
// tape labels were cut at the picture's left edge.
TEST(ScopePicture, TurretsStayInsideThePictureAtEveryRadius) {
    // Turrets keep 4 points from the picture's left and right edges but may touch its top and
    // bottom. The 1e-3 absorbs float rounding.
    const auto inside = [](const theme::Rect& outer, const theme::Rect& inner) {
        return inner.min.x >= outer.min.x + 4 - 1e-3f && inner.max.x <= outer.max.x - 4 + 1e-3f &&
               inner.min.y >= outer.min.y - 1e-3f && inner.max.y <= outer.max.y + 1e-3f;
    };
    for (const float width : {160.0f, 368.0f, 446.0f, 700.0f, 996.0f, 1500.0f, 2400.0f}) {
        for (const float height : {420.0f, 560.0f, 900.0f, 1400.0f, 3000.0f}) {
            const auto g = shoot_screen::scope_geometry(ImVec2(10, 20), width, height);
            // The picture needs 2.7812 × 60 + 8, about 175 points of width, to hold the smallest
            // glass and both margins. Of the widths listed, 160 alone is under that.
            if (g.radius <= 60 && width < 2.7812f * 60 + 8) continue;  // the floor of 60 wins on a sliver
            for (const auto& turret :
                 {g.elev_turret, g.wind_turret, g.truing_elev_turret, g.truing_wind_turret}) {
                EXPECT_TRUE(inside(g.picture, turret)) << width << " x " << height << " R " << g.radius;
            }
        }
    }
    // Where the old margin held, nothing moved.
    const auto g = shoot_screen::scope_geometry(ImVec2(0, 0), 446, 560);
    // Pins the glass's place at an ordinary size, 49 + 1.1806 × 129.3 or about 201.6, so a change
    // made for large windows can't shift smaller ones unnoticed.
    EXPECT_NEAR(g.centre.x, 49 + 1.1806f * g.radius, 1e-3);
}

// Mended: a long caption ("12 clics vers le haut") shrank to 7 points on one line; it now breaks into two
// lines at 10 points and shrinks only where a line still doesn't fit, never below 8.
TEST(ScopePicture, LongLoupeCaptionsBreakIntoTwoLinesBeforeTheyShrink) {
    // Stands in for the font, so the result doesn't depend on a loaded typeface. It counts bytes,
    // so "á" is two wide: "kattintás" measures 10.
    const auto measure = [](std::string_view text, float size) {
        return static_cast<float>(text.size()) * 0.55f * size;  // a fixed pitch keeps the sums plain
    };
    struct Case {
        std::string_view caption;
        float size;
        std::vector<std::string> lines;
    };
    for (const Case& c : {
             Case{"", 10, {}},
             Case{"12 clicks up", 10, {"12 clicks up"}},                       // 66 of 72 points
             Case{"12 clics vers le haut", 10, {"12 clics vers", "le haut"}},  // 115.5 points on one line
             // A third line joins the second, which then shrinks to the floor.
             Case{"1234567 kattintás jobbra", 8, {"1234567", "kattintás jobbra"}},
             Case{"123456789012345 kattintás", 10 * 72 / 82.5f, {"123456789012345", "kattintás"}},
         }) {
        // A loupe 80 wide leaves 72 for text. "kattintás jobbra" is 17 bytes, 93.5 wide at size
        // 10; fitting it would take 7.7, so the floor of 8 holds. "123456789012345" is 82.5 wide
        // and fits at 8.73, which is above the floor.
        const auto laid = shoot_screen::loupe_caption(80, c.caption, measure);
        EXPECT_EQ(laid.lines, c.lines) << c.caption;
        EXPECT_NEAR(laid.size, c.size, 1e-4) << c.caption;
    }
}

// Mended: a loupe's text size divided by the caption's length, which is 0 for an empty caption (a width
// of 8 gave 0 ÷ 0, not a number).
// Log Shot grows with its caption up to a gap from Dope; Dope stays put.
TEST(ScopePicture, LogShotWidensForItsCaptionButNeverReachesDope) {
    struct Case {
        float row_width, caption, log_width;
    };
    const float margin = shoot_screen::kFlatCaptionMargin + 8;
    // The button is at least 110 wide and grows to the caption plus its margin. For a row of 300
    // and a caption of 250 the limit is what Dope and the gap leave, 190 less the gap. At 200 that
    // room is under 110, so 110 stands; at 80 the row itself is the limit.
    for (const Case& c :
         {Case{480, 60, 110}, Case{480, 90, 110}, Case{480, 150, 150 + margin},
          Case{300, 250, 300 - 110 - shoot_screen::kRowButtonGap}, Case{200, 150, 110}, Case{80, 150, 80}}) {
        const theme::Rect row{ImVec2(10, 500), ImVec2(10 + c.row_width, 546)};
        const auto buttons = shoot_screen::bottom_buttons(row, c.caption);
        EXPECT_NEAR(buttons.log_shot.max.x - buttons.log_shot.min.x, c.log_width, 1e-3) << c.row_width;
        // Log Shot is fixed to the row's right edge and grows leftwards; Dope is fixed to the left
        // edge and keeps its width.
        EXPECT_EQ(buttons.log_shot.max.x, row.max.x);
        EXPECT_EQ(buttons.dope.min.x, row.min.x);
        EXPECT_EQ(buttons.dope.max.x, row.min.x + shoot_screen::kRowButtonWidth);
        EXPECT_EQ(buttons.log_shot.min.y, row.min.y);
        EXPECT_EQ(buttons.dope.max.y, row.max.y);
    }
}

TEST(ScopePicture, AnEmptyLoupeCaptionHasAFiniteSize) {
    EXPECT_EQ(shoot_screen::loupe_text_size(8, "", 10), 10);
    EXPECT_EQ(shoot_screen::loupe_text_size(80, "", 16), 16);
    // The usable width is 40 − 8 = 32, and six characters at 0.62 of the size each give 32 / 3.72,
    // about 8.6.
    EXPECT_NEAR(shoot_screen::loupe_text_size(40, "+12.34", 16), 32 / (6 * 0.62f), 1e-4);
    EXPECT_EQ(shoot_screen::loupe_text_size(80, "−1", 16), 16);  // two characters, not four bytes
    // 17 characters would need 72 / 10.54, about 6.8, so the smallest size, 7, is used.
    EXPECT_EQ(shoot_screen::loupe_text_size(80, "1234 clicks right", 10), 7);
}

// Mended: the click tape ran n from clicks − k to clicks + k, overflowing at the ends of the 64-bit range.
TEST(ScopePicture, TheClickTapeNeverOverflows) {
    const auto top = shoot_screen::tape_span(kMax, 140);
    EXPECT_EQ(top.last, kMax);
    EXPECT_EQ(top.first, kMax - 10);
    const auto bottom = shoot_screen::tape_span(kMin, 140);
    EXPECT_EQ(bottom.first, kMin);
    EXPECT_EQ(bottom.last, kMin + 10);
    // An infinite length has no usable click count, so the span shrinks to the current click
    // alone.
    const auto odd = shoot_screen::tape_span(0, std::numeric_limits<float>::infinity());
    EXPECT_EQ(odd.first, 0);
    EXPECT_EQ(odd.last, 0);

    Harness h;
    // `tape` draws into a window's draw list, which exists only inside a running frame, so a small
    // application carries the calls.
    struct Canvas : platform::Application {
        void logic(platform::Shell&) override {}
        void ui(platform::Shell&) override {
            ImGui::Begin("tape");
            ImDrawList& list = *ImGui::GetWindowDrawList();
            // kMax and kMin put the span's edge on the limit itself, and the values 3 away cut it
            // partway. A loop counting up to and including kMax would overflow on its last step;
            // the test passes when the frame comes back.
            for (const std::int64_t clicks : {kMax, kMin, kMax - 3, kMin + 3}) {
                shoot_screen::tape(list, {ImVec2(0, 0), ImVec2(140, 30)}, true, false, clicks, true, 0.1, 10);
                shoot_screen::tape(list, {ImVec2(0, 0), ImVec2(30, 140)}, false, true, clicks, false, 0.25,
                                   25);
            }
            ImGui::End();
        }
    } canvas;
    h.frame(canvas);
}

// The same limits through the whole screen: turrets, tapes and loupes are drawn with both counters
// at their ends, then a wheel event up tries to push the elevation past the top.
TEST_F(ShootScreenTest, TurretsAtTheEndsOfTheRangeDrawWithoutFault) {
    app_->shoot.dialed_elev = kMax;
    app_->shoot.dialed_wind = kMin;
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("ELEV loupe"));
    h_.shell.wheel = {1.0f};
    ImGui::GetIO().MousePos = middle("elev_turret");
    h_.frames(*app_, 2);
    EXPECT_EQ(app_->shoot.dialed_elev, kMax);
}

// The arguments are the click count, the size of a click, whether the count down wraps, and the
// units in one turn. 100 × 0.1 = 10 is one full turn, so it reads "0".
TEST(ScopePicture, TapeLabelsWrapEveryRevolution) {
    EXPECT_EQ(shoot_screen::tape_label(0, 0.1, true, 10), "0");
    EXPECT_EQ(shoot_screen::tape_label(90, 0.1, true, 10), "9");
    EXPECT_EQ(shoot_screen::tape_label(100, 0.1, true, 10), "0");
    // One unit below zero reads 9 on a scale that wraps, as on a real knob, and 1 on the windage
    // kind, which counts away from zero on both sides.
    EXPECT_EQ(shoot_screen::tape_label(-10, 0.1, true, 10), "9");
    EXPECT_EQ(shoot_screen::tape_label(-10, 0.1, false, 10), "1");
    // −300 × 0.25 = −75, exactly three turns of 25 down, so "0" again and not "25".
    EXPECT_EQ(shoot_screen::tape_label(-300, 0.25, true, 25), "0");
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

TEST_F(ShootScreenTest, TheReticleIsTheFormsFileElseTheGridOfTheScopesUnit) {
    const api::ReticleEntry* readable = nullptr;
    for (const auto& entry : app_->reticles) {
        if (entry.reticle) readable = &entry;
    }
    ASSERT_NE(readable, nullptr);
    app_->form.reticle = readable->file;
    // Compares addresses: the screen must use the reticle already held in the list, not a copy.
    // The pointer is good as long as that list isn't changed.
    EXPECT_EQ(scope_kit::marks_source(*app_, false).file, &*readable->reticle);

    // Not listed (the name differs in letter case only), or listed but unreadable: the grid.
    std::string other = readable->file;
    // Swaps the case of the first letter, so the name must start with a letter for this step to
    // mean anything. The cast to unsigned char is needed because `islower` is undefined for
    // negative values.
    other[0] = static_cast<char>(std::islower(static_cast<unsigned char>(other[0])) ? std::toupper(other[0])
                                                                                    : std::tolower(other[0]));
    app_->form.reticle = other;
    EXPECT_EQ(scope_kit::marks_source(*app_, false).file, nullptr);
    // Without a file, `builtin` picks the grid: 0 for a mil scope and 1 for a MOA scope.
    EXPECT_EQ(scope_kit::marks_source(*app_, false).builtin, 0u);
    EXPECT_EQ(scope_kit::marks_source(*app_, true).builtin, 1u);
    // Adding an entry may move the whole list in memory, so `readable` and pointers taken from it
    // must not be used from here on.
    app_->reticles.push_back({"broken.reticle.svg", std::unexpected(std::string("not an SVG"))});
    app_->form.reticle = "broken.reticle.svg";
    EXPECT_EQ(scope_kit::marks_source(*app_, true).file, nullptr);
    EXPECT_EQ(scope_kit::marks_source(*app_, true).builtin, 1u);
    h_.frame(*app_);
    EXPECT_TRUE(h_.shows("scope_glass"));
}

// The picture spans at least 5 mil or 15 MOA. A hold beyond that widens it past the hold, 12 to
// 13.5 and 20 to 24, so the aim point stays in view. An infinite hold falls back to the ordinary
// span.
TEST(ScopePicture, ALargeHoldWidensThePicture) {
    EXPECT_EQ(shoot_screen::scope_extent(0, false), 5);
    EXPECT_EQ(shoot_screen::scope_extent(12, false), 13.5);
    EXPECT_EQ(shoot_screen::scope_extent(3, true), 15);
    EXPECT_EQ(shoot_screen::scope_extent(20, true), 24);
    EXPECT_EQ(shoot_screen::scope_extent(std::numeric_limits<double>::infinity(), false), 5);
}

TEST(ShootTexts, LeadTickSpeedsInEachWindUnit) {
    struct Case {
        api::WindUnit unit;
        const char* drive;
        const char* walk;
    };
    // Full slider is 30 mph: 48.28 km/h or 13.41 m/s. A third of the way is (e^1.3 − 1) / (e^3.9 −
    // 1) × 30, about 1.65 mph: 2.66 km/h or 0.74 m/s.
    for (const Case c : {Case{api::WindUnit::mph, "30", "1.7"}, Case{api::WindUnit::kmh, "48", "2.7"},
                         Case{api::WindUnit::mps, "13", "0.7"}}) {
        EXPECT_EQ(scope_kit::speed_text(api::from_si(c.unit, api::lead_speed_at(1))), c.drive);
        // The position is negative, to the left, yet the texts carry no minus sign: `speed_text`
        // shows the size of the speed and leaves the direction to the arrow beside it.
        EXPECT_EQ(scope_kit::speed_text(api::from_si(c.unit, api::lead_speed_at(-1.0 / 3))), c.walk);
    }
}

}  // namespace
}  // namespace vesk::ui
