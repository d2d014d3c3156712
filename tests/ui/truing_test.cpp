// Truing on the Shoot screen: Set trues velocity and wind from the truing clicks, keeps the notes, logs a
// Truing row and reports it in a toast; the help modal; the truing limits the scope picture uses.
#include "ui/truing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "api/i18n.h"
#include "api/starter.h"
#include "api/storage.h"
#include "api/workbook.h"
#include "harness.h"
#include "ui/platform/context.h"
#include "ui/scope_kit.h"
#include "ui/shoot_screen_scope.h"

namespace vesk::ui {
namespace {

using api::shot_log::LocalStamp;

// Fixed, and handed over in the context, so the logged rows don't depend on when the test runs.
constexpr LocalStamp kStamp{2026, 3, 7, 8, 5, 9};

// Each test gets a new instance, so the store begins empty and the row numbers in the toasts count
// from 1 again.
class TruingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        api::set_language("en");
        profile_ = api::starter::to_profile(api::starter::loads()[0]);
        state_.distance_m = 600;
        // 0.44704 m/s is one mph, so this is a 10 mph wind; the wind note's "Trued from 10.0 mph"
        // rests on it.
        state_.wind_speed_mps = 10 * 0.44704;
        // A full crosswind, so that a change of wind speed shows up as windage clicks. At 360 the
        // truing is refused instead.
        state_.wind_from_deg = 90;
        context_.store = &store_;
        context_.now_s = 12.5;
        context_.stamp = kStamp;
    }

    // The clicks that a shot with these changes would have hit away from the hold, as the user would
    // set them on the truing turrets; the hold was solved with the velocity factor the Shoot screen's
    // adjustment stands for (1.02 for +2 %), stated by each test.
    std::pair<std::int64_t, std::int64_t> hit_for(double velocity_factor, double wind_mph,
                                                  double held_factor = 1) const {
        // Solves the same shot twice: as held, with the state's wind and `held_factor`, then as it
        // really flew, with the new velocity and wind. Distance and wind direction come from
        // `state_`, so a test that changes them must do so before calling.
        api::Shot shot{state_.distance_m, state_.wind_speed_mps, state_.wind_from_deg, held_factor, 0};
        auto base = shot.solve(profile_);
        shot.velocity_factor = velocity_factor;
        shot.wind_speed_mps = wind_mph * 0.44704;
        auto real = shot.solve(profile_);
        EXPECT_TRUE(base && real);
        const double click = profile_.scope.click_rad;
        // Hold minus real need gives where the shot landed. A faster bullet needs less elevation:
        // with 0.0050 rad held, 0.0047 rad needed and a click of 0.0001 rad, the hit is 3 clicks
        // high, so +3. Rounding to whole clicks loses a little, which is why the tests compare
        // velocity and wind with a tolerance.
        return {std::llround((base->elevation_rad - real->elevation_rad) / click),
                std::llround((base->windage_rad - real->windage_rad) / click)};
    }

    // The Truing rows' "Trued velocity" cells of the only log, as text; empty cells for rows without one.
    std::vector<std::string> trued_velocity_cells() {
        std::vector<std::string> cells;
        const auto& logs = store_.files[api::Area::ShotLogs];
        // ASSERT_EQ can't be used in a function that returns a value, so the failure is recorded
        // here and the early return below keeps begin() off an empty map.
        EXPECT_EQ(logs.size(), 1u);
        if (logs.empty()) return cells;
        auto book = api::read_workbook(std::span<const std::uint8_t>(logs.begin()->second));
        EXPECT_TRUE(book);
        const api::SheetData* sheet = book ? book->find("Shot log") : nullptr;
        if (sheet == nullptr) return cells;
        // Row 0 holds the headers. Only the start of the header is compared, so whatever follows
        // "Trued velocity" doesn't matter.
        for (std::uint32_t c = 0; c < sheet->cols; ++c) {
            if (api::display_text(sheet->at(0, c)).starts_with("Trued velocity")) {
                for (std::uint32_t r = 1; r < sheet->rows; ++r)
                    cells.push_back(api::display_text(sheet->at(r, c)));
                return cells;
            }
        }
        // Without such a column each logged row still gives one empty text, so a caller can count
        // rows and needn't know whether the column is absent or just blank.
        for (std::uint32_t r = 1; r < sheet->rows; ++r) cells.emplace_back();
        return cells;
    }

    api::Profile profile_;
    ShootState state_;
    api::MemoryStore store_;
    scope_kit::TruingContext context_;
};

// The fixture leaves both truing turrets alone, so there is nothing to true from: no value may
// move and no log may be made.
TEST_F(TruingTest, WithoutTruingClicksOnlyAToast) {
    const ShootState before = state_;
    scope_kit::true_shot(state_, profile_, context_);
    ASSERT_TRUE(state_.toast);
    EXPECT_EQ(state_.toast->text, "Drag the truing turrets to where the shot hit");
    EXPECT_EQ(state_.toast->time_s, 12.5);
    EXPECT_EQ(state_.velocity_adjust_pct, before.velocity_adjust_pct);
    EXPECT_EQ(state_.wind_speed_mps, before.wind_speed_mps);
    EXPECT_TRUE(store_.files[api::Area::ShotLogs].empty());

    // The toast speaks the current language.
    api::set_language("de");
    scope_kit::true_shot(state_, profile_, context_);
    // English comes back before the checks, because a failing ASSERT_TRUE leaves the test at once
    // and the language is shared with the tests that follow.
    api::set_language("en");
    ASSERT_TRUE(state_.toast);
    EXPECT_EQ(state_.toast->text, api::tr_in("de", "Drag the truing turrets to where the shot hit"));
    // If the German text equalled the English one, the check above would pass whatever language
    // the toast used.
    EXPECT_NE(state_.toast->text, "Drag the truing turrets to where the shot hit");
}

TEST_F(TruingTest, ElevationAndWindageTrueVelocityAndWindAndLogARow) {
    // The hold stands for factor 1 and 10 mph, the shot for 1.05 and 14 mph, so truing should
    // bring back about +5 % and 14 mph.
    const auto [elev, wind] = hit_for(1.05, 14);
    ASSERT_NE(elev, 0);
    ASSERT_NE(wind, 0);
    state_.truing_elev = elev;
    state_.truing_wind = wind;
    // All four are non-zero, so the check further down can tell a cleared fraction from a kept
    // one.
    state_.drag_rest = {0.1, 0.2, 0.3, 0.4};
    scope_kit::true_shot(state_, profile_, context_);

    EXPECT_NEAR(state_.velocity_adjust_pct, 5, 1);
    EXPECT_NEAR(state_.wind_speed_mps / 0.44704, 14, 0.6);
    EXPECT_EQ(state_.wind_from_deg, 90);
    ASSERT_TRUE(state_.velocity_note);
    EXPECT_TRUE(state_.velocity_note->text.starts_with("Trued from ")) << state_.velocity_note->text;
    // The note carries the adjustment it was written for. That copy is what later tells whether
    // the value has been changed since.
    EXPECT_EQ(state_.velocity_note->adjust_pct, state_.velocity_adjust_pct);
    ASSERT_TRUE(state_.wind_note);
    EXPECT_EQ(state_.wind_note->text, "Trued from 10.0 mph");
    EXPECT_EQ(state_.truing_elev, 0);
    EXPECT_EQ(state_.truing_wind, 0);
    // The truing turrets' carried fractions go; the dialling turrets' stay.
    EXPECT_EQ(state_.drag_rest, (std::array<double, 4>{0.1, 0.2, 0, 0}));
    ASSERT_TRUE(state_.toast);
    EXPECT_EQ(state_.toast->text, "Trued · Truing logged (row 1)");
    const auto cells = trued_velocity_cells();
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_FALSE(cells[0].empty());
}

TEST_F(TruingTest, WindageAloneLeavesTheVelocityAndItsNote) {
    state_.velocity_adjust_pct = 2;
    state_.velocity_note = VelocityNote{"Trued from 2700.0 fps", 2};
    // The state already holds +2 %, so the hold must be solved at 1.02 too. With the same factor
    // on both sides only the wind differs, 10 against 6 mph, and the elevation clicks are left out
    // by taking `second`.
    state_.truing_wind = hit_for(1.02, 6, 1.02).second;
    ASSERT_NE(state_.truing_wind, 0);
    scope_kit::true_shot(state_, profile_, context_);
    EXPECT_EQ(state_.velocity_adjust_pct, 2);
    ASSERT_TRUE(state_.velocity_note);
    EXPECT_EQ(state_.velocity_note->text, "Trued from 2700.0 fps");
    EXPECT_NEAR(state_.wind_speed_mps / 0.44704, 6, 0.6);
    // The row says no velocity was trued.
    EXPECT_EQ(trued_velocity_cells(), std::vector<std::string>{""});
}

TEST_F(TruingTest, NotesKeepTheFirstTextUntilTheValueIsChangedByHand) {
    state_.truing_elev = hit_for(1.05, 10).first;
    scope_kit::true_shot(state_, profile_, context_);
    ASSERT_TRUE(state_.velocity_note);
    const std::string first = state_.velocity_note->text;
    const double after_first = state_.velocity_adjust_pct;

    // Again without touching anything: the values move on, the text names where the user started.
    const double held = 1 + after_first / 100;
    state_.truing_elev = hit_for(held + 0.04, 10, held).first;
    ASSERT_NE(state_.truing_elev, 0);
    scope_kit::true_shot(state_, profile_, context_);
    EXPECT_NE(state_.velocity_adjust_pct, after_first);
    EXPECT_EQ(state_.velocity_note->text, first);
    EXPECT_EQ(state_.velocity_note->adjust_pct, state_.velocity_adjust_pct);

    // A hand-made change: the next truing starts a new text.
    state_.velocity_adjust_pct = 3;
    state_.truing_elev = hit_for(1.06, 10, 1.03).first;
    scope_kit::true_shot(state_, profile_, context_);
    EXPECT_NE(state_.velocity_note->text, first);
    // All three truings went into the same log, so the row number runs on.
    EXPECT_EQ(state_.toast->text, "Trued · Truing logged (row 3)");
}

TEST_F(TruingTest, AFailedTruingLeavesEverythingButTheToast) {
    state_.wind_from_deg = 360;  // head wind: no side to true from
    state_.truing_wind = 4;
    state_.truing_elev = 0;
    const ShootState before = state_;
    scope_kit::true_shot(state_, profile_, context_);
    ASSERT_TRUE(state_.toast);
    EXPECT_EQ(state_.toast->text, "The wind is along the line of fire: set a crosswind direction first");
    // Unlike after a successful truing, the clicks stay on the turret, so the same hit can be
    // trued once the direction is set.
    EXPECT_EQ(state_.truing_wind, 4);
    EXPECT_EQ(state_.wind_speed_mps, before.wind_speed_mps);
    EXPECT_FALSE(state_.wind_note);
    EXPECT_TRUE(store_.files[api::Area::ShotLogs].empty());
}

TEST_F(TruingTest, WithoutAStoreOrWithAFailingOneTheTruingStaysAndTheToastSaysWhy) {
    struct Case {
        bool store;
        std::string toast;
    };
    // Logging comes on top of the truing: in both cases velocity and clicks end up as after a
    // logged one, and only the toast's text differs.
    for (const Case& c : {Case{false, "Trued; not logged: choose a storage first"},
                          Case{true, "Trued; not logged: storage error: disk full"}}) {
        SCOPED_TRACE(c.toast);
        // A copy for each case, so the second doesn't start from a velocity the first has already
        // trued.
        ShootState state = state_;
        state.truing_elev = hit_for(1.05, 10).first;
        api::MemoryStore failing;
        // Called with the name of each store operation. Only "write_in" fails; the empty result
        // lets the others through, so the error comes from saving the log and not from looking for
        // it.
        failing.fault = [](std::string_view op, api::Area,
                           std::string_view) -> std::optional<api::StoreError> {
            if (op == "write_in") return api::StoreError::io("disk full");
            return std::nullopt;
        };
        scope_kit::TruingContext context = context_;
        context.store = c.store ? &failing : nullptr;
        scope_kit::true_shot(state, profile_, context);
        EXPECT_NEAR(state.velocity_adjust_pct, 5, 1);
        EXPECT_EQ(state.truing_elev, 0);
        ASSERT_TRUE(state.toast);
        EXPECT_EQ(state.toast->text, c.toast);
    }
}

TEST_F(TruingTest, NotesShowWhileTheirValuesStandAndGoForGoodAfterAChange) {
    state_.velocity_adjust_pct = 3;
    state_.velocity_note = VelocityNote{"Trued from 2650.0 fps", 3};
    // A wind note stands for a speed and a direction together; below, one degree of direction is
    // enough to end it.
    state_.wind_note = WindNote{"Trued from 10.0 mph", state_.wind_speed_mps, 90};
    EXPECT_EQ(shoot_screen::velocity_note(state_), "Trued from 2650.0 fps");
    EXPECT_EQ(shoot_screen::wind_note(state_), "Trued from 10.0 mph");

    state_.velocity_adjust_pct = 3.5;
    state_.wind_from_deg = 91;
    // Asking for the note while the value differs also removes it from the state. That is why
    // putting 3 and 90 back further down doesn't revive either note.
    EXPECT_EQ(shoot_screen::velocity_note(state_), std::nullopt);
    EXPECT_EQ(shoot_screen::wind_note(state_), std::nullopt);
    state_.velocity_adjust_pct = 3;
    state_.wind_from_deg = 90;
    EXPECT_FALSE(state_.velocity_note);
    EXPECT_FALSE(state_.wind_note);
}

TEST(TruingLimits, TruingClicksAreHeldByTheElevationCorrection) {
    constexpr double click = 0.0001;
    ShootState state;
    // Under 10 clicks of elevation: not offered, both truing clicks go to 0.
    state.truing_elev = 5;
    state.truing_wind = -3;
    // The correction is 9 clicks, one short of the 10 from which truing is offered.
    truing::Offer offer = truing::limit(state, 9 * click, 0.001, click);
    EXPECT_FALSE(offer.offered);
    EXPECT_EQ(state.truing_elev, 0);
    EXPECT_EQ(state.truing_wind, 0);
    EXPECT_EQ(offer.elev.message, "truing");

    // 12 clicks: offered, both limited to ±12.
    state.truing_elev = 40;
    state.truing_wind = -40;
    offer = truing::limit(state, 12 * click, 0.001, click);
    EXPECT_TRUE(offer.offered);
    EXPECT_EQ(state.truing_elev, 12);
    // Wind is held to the elevation's 12 clicks as well, not to the 10 clicks that the 0.001
    // passed in comes to.
    EXPECT_EQ(state.truing_wind, -12);
    // 12 clicks of 0.0001 rad make 0.0012 rad, written in milliradians.
    EXPECT_EQ(offer.elev.label, "+1.2");
}

TEST(TruingLimits, AMarkFarOutsideTheLensSitsOnItsInnerCircle) {
    truing::Offer offer;
    offer.elev.offset_units = 50;  // far above
    offer.wind.offset_units = 0;
    // 50 units at 10 pixels each would be 500 pixels up, far beyond the radius of 80. The mark is
    // pulled back to 12 pixels inside the rim, 80 - 12 = 68, and up means a smaller y.
    const ImVec2 at = truing::mark_position(ImVec2(100, 100), ImVec2(100, 100), 80, 10, offer);
    EXPECT_FLOAT_EQ(at.x, 100);
    EXPECT_FLOAT_EQ(at.y, 100 - 68);
    offer.elev.offset_units = 1;
    offer.wind.offset_units = 2;
    // 2 units right and 1 up are 20 and 10 pixels, about 22 from the centre and so within the 68:
    // the mark stays where it falls.
    const ImVec2 near = truing::mark_position(ImVec2(100, 100), ImVec2(100, 100), 80, 10, offer);
    EXPECT_FLOAT_EQ(near.x, 120);
    EXPECT_FLOAT_EQ(near.y, 90);
}

// Draws the help's content in a modal of its own, as the Shoot screen does.
struct HelpHost final : platform::Application {
    bool open = true;
    void logic(platform::Shell&) override {}
    void ui(platform::Shell&) override {
        if (!open) return;
        platform::ModalLook look;
        look.content_size = ImVec2(520, 560);
        bool close_asked = false;
        platform::context()->modals.begin("truing_help", look, close_asked);
        // Only the flag is set here, with no early return, so that every begin() is matched by its
        // end().
        if (truing::truing_help_modal()) open = false;
        platform::context()->modals.end();
        if (close_asked) open = false;
    }
};

// At every glass radius the truing loupes, the help button and Set stay within the picture's width, Set
// never covers the help button or TRUING ELEV's loupe, and the tapes sit 5 points inside their turrets.
TEST(TruingPlaces, LoupesAndButtonsStayInsideThePictureAtEveryRadius) {
    // Rectangles that merely share an edge count as apart.
    const auto apart = [](const theme::Rect& a, const theme::Rect& b) {
        return a.max.x <= b.min.x || b.max.x <= a.min.x || a.max.y <= b.min.y || b.max.y <= a.min.y;
    };
    for (const float width : {368.0f, 446.0f, 700.0f, 996.0f, 1500.0f}) {
        for (const float height : {420.0f, 560.0f, 900.0f, 1400.0f}) {
            // The picture starts at (10, 20) and not at the origin, so a place worked out without
            // that offset would show.
            const auto g = shoot_screen::scope_geometry(ImVec2(10, 20), width, height);
            truing::ScopeFrame frame;
            frame.picture = g.picture;
            frame.elev_turret = g.truing_elev_turret;
            frame.wind_turret = g.truing_wind_turret;
            frame.centre = g.centre;
            frame.lens_radius = g.lens_radius;
            frame.bottom_row_top = g.bottom_row.min.y;
            const truing::TruingPlaces places = truing::truing_places(frame);
            const std::string where = std::to_string(width) + " x " + std::to_string(height);
            for (const theme::Rect& r : {places.wind_loupe, places.elev_loupe, places.help, places.set}) {
                EXPECT_GE(r.min.x, g.picture.min.x) << where;
                EXPECT_LE(r.max.x, g.picture.max.x) << where;
            }
            EXPECT_TRUE(apart(places.set, places.help)) << where;
            EXPECT_TRUE(apart(places.set, places.elev_loupe)) << where;
            // The tolerance is for float rounding, since the edges are sums of larger coordinates.
            EXPECT_NEAR(places.elev_tape.min.x, frame.elev_turret.min.x + 5, 1e-3) << where;
            EXPECT_NEAR(places.wind_tape.max.y, frame.wind_turret.max.y - 5, 1e-3) << where;
            EXPECT_NEAR(places.set.max.x - places.set.min.x, 80, 1e-3) << where;
        }
    }
}

TEST(TruingHelp, ShowsTheStepsInEnglishAndClosesOnClose) {
    // Under English the texts below would be found even if the help were translated; German shows
    // that it isn't.
    api::set_language("de");
    testing::Harness h;
    HelpHost host;
    h.frames(host, 2);
    EXPECT_TRUE(h.shows("Dial the solution and take the shot."));
    EXPECT_TRUE(h.shows("Dial the new solution and shoot again. True again if it still misses."));
    EXPECT_TRUE(h.shows("How truing works"));
    ASSERT_TRUE(h.click(host, "Close"));
    EXPECT_FALSE(host.open);
    api::set_language("en");
}

}  // namespace
}  // namespace vesk::ui
