/*
 * Builds range cards with dope_card and checks their rows and header texts against fixed strings
 * and against single solves of the same shot. The helpers that pick the window and format the
 * cells are tested alone first, then the whole cards that show their results. request_at gives the
 * common shot, and each card test alters only the profile or request fields it is about. Rows are
 * often addressed by index: row i lies 20 * i yards past the window's start, so row 40 is 800
 * yards only while the window starts at 0.
 */
#include "api/dope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "shot_fixtures.h"

namespace vesk::api {
namespace {

constexpr double kYd = 0.9144;
// A card's rows: the muzzle, then every 20 yards to 1,000 yards.
constexpr std::size_t kRows = 51;

// The shot takes metres and metres per second, so yards are scaled by kYd and 10 * 0.44704 is a 10
// mph wind. It comes from 90 degrees, which the header shows as E.
DopeRequest request_at(double yards) {
    DopeRequest r;
    r.shot = Shot{yards * kYd, 10 * 0.44704, 90, 1, 0};
    r.year = 2026;
    r.month = 3;
    r.day = 5;
    return r;
}

TEST(DopeCard, WindowAroundTheTarget) {
    struct Case {
        std::int64_t target;
        std::int64_t first;
    };
    // The window starts 600 yards before the target, taken down to a multiple of 20 and held
    // between 0 and 1500. So 619 gives 19 and then 0, 620 gives 20, and 2100 just reaches the
    // upper limit. The extreme targets would overflow a plain target - 600 or target + 400.
    for (auto [target, first] : {Case{100, 0}, Case{619, 0}, Case{620, 20}, Case{1000, 400}, Case{2100, 1500},
                                 Case{2600, 1500}, Case{0, 0}, Case{-400, 0}, Case{INT64_MIN, 0},
                                 Case{INT64_MAX - 399, 1500}, Case{INT64_MAX, 1500}}) {
        SCOPED_TRACE(target);
        const auto window = range_window(target);
        ASSERT_EQ(window.size(), 51u);
        EXPECT_EQ(window.front(), first);
        EXPECT_EQ(window.back(), first + 1000);
    }
}

TEST(DopeCard, CellTexts) {
    EXPECT_EQ(hold_text(3.24), "3.2");
    EXPECT_EQ(hold_text(-0.4), "\u22120.4");
    // The sign is chosen after rounding: -0.04 becomes zero and must show no minus. wind_text
    // drops its letter in the same way.
    EXPECT_EQ(hold_text(-0.04), "0.0");
    EXPECT_EQ(hold_text(0.25), "0.2");  // an exact tie goes to the even digit
    EXPECT_EQ(wind_text(0.3), "R0.3");
    EXPECT_EQ(wind_text(-1.06), "L1.1");
    EXPECT_EQ(wind_text(-0.04), "0.0");
    EXPECT_EQ(clicks_signed(12), "+12");
    EXPECT_EQ(clicks_signed(-3), "\u22123");
    EXPECT_EQ(clicks_signed(0), "0");
    // This value has no positive counterpart in 64 bits, so its digits can't be had by negating
    // it.
    EXPECT_EQ(clicks_signed(INT64_MIN), "\u22129223372036854775808");
}

TEST(DopeCard, CompassPoints) {
    struct Case {
        double degrees;
        const char* name;
    };
    // Each of the 16 points spans 22.5 degrees around its centre, and a boundary belongs to the
    // next point clockwise: 168.75 is already S, 191.25 already SSW. Angles are wrapped first, so
    // -10 counts as 350 and 765 as 45.
    for (auto [degrees, name] :
         {Case{0, "N"}, Case{90, "E"}, Case{350, "N"}, Case{-10, "N"}, Case{168.75, "S"}, Case{191.25, "SSW"},
          Case{270, "W"}, Case{720 + 45, "NE"}}) {
        SCOPED_TRACE(degrees);
        EXPECT_EQ(compass_point(degrees), name);
    }
}

TEST(DopeCard, RowsAtOneHundredYards) {
    const Profile profile = testing::rifle_308();
    auto card = dope_card(profile, request_at(100));
    ASSERT_TRUE(card) << card.error();
    ASSERT_EQ(card->rows.size(), kRows);

    // At no distance there is nothing to hold for, so the cells show a dash and the optional angle
    // stays unset instead of being 0.
    const DopeRow& muzzle = card->rows[0];
    EXPECT_EQ(muzzle.range, "0");
    EXPECT_EQ(muzzle.hold, "\u2014");
    EXPECT_EQ(muzzle.wind, "\u2014");
    EXPECT_EQ(muzzle.clicks, "\u2014");
    EXPECT_FALSE(muzzle.hold_rad);

    const DopeRow& hundred = card->rows[5];
    EXPECT_EQ(hundred.range, "100");
    EXPECT_TRUE(hundred.is_target);
    EXPECT_TRUE(hundred.is_zero);
    EXPECT_EQ(hundred.hold, "0.0");  // zeroed here
    EXPECT_EQ(hundred.clicks, "0");

    // Each row holds what a single solve at that range gives.
    const DopeRow& far = card->rows[40];  // 800 yd
    auto solved = Shot{800 * kYd, 10 * 0.44704, 90, 1, 0}.solve(profile);
    ASSERT_TRUE(solved);
    EXPECT_EQ(far.range, "800");
    ASSERT_TRUE(far.hold_rad && far.wind_rad);
    // Elevation must match the single solve exactly; windage may differ by the few last-place
    // units EXPECT_DOUBLE_EQ allows.
    EXPECT_EQ(*far.hold_rad, solved->elevation_rad);
    EXPECT_DOUBLE_EQ(*far.wind_rad, solved->windage_rad);
    // 0.001 rad is one mil and 0.0001 rad one click of 0.1 mil. Clicks are rounded from the angle
    // itself, not from the hold text, which has already lost digits.
    EXPECT_EQ(far.hold, hold_text(solved->elevation_rad / 0.001));
    EXPECT_EQ(far.clicks, clicks_signed(std::llround(solved->elevation_rad / 0.0001)));
    EXPECT_EQ(far.wind.substr(0, 1), "R");  // wind from the right pushes left: hold right

    // Adding the flags counts them: only the first subsonic row is marked, not those after it.
    int subsonic = 0;
    for (const auto& row : card->rows) subsonic += row.first_subsonic;
    EXPECT_EQ(subsonic, 1);
}

TEST(DopeCard, MarkedRowsRoundHalfAwayFromZero) {
    Profile profile = testing::rifle_308();
    struct Case {
        double target_yd;
        double zero_m;
        int target_row;  // index, -1 for none
        int zero_row;
    };
    // The marked row is the distance in yards over 20, rounded: 110 gives 5.5 and so 6, 109 gives
    // 5.45 and so 5, 328.08 gives 16.4 and so 16. For 2600 the window is 1500 to 2500, which holds
    // neither the target nor the 100 yd zero.
    const Case cases[] = {
        {110, 100, 6, 5},       // 110 yd marks 120; 100 m (109.36 yd) marks 100
        {109, 300, 5, 16},      // 300 m (328.08 yd) marks 320
        {2600, 91.44, -1, -1},  // beyond the window's end; zero outside the window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target_yd);
        profile.rifle.zero_distance_m = c.zero_m;
        auto card = dope_card(profile, request_at(c.target_yd));
        if (!card) {
            // A target beyond reach still makes a card: only a zeroing failure may stop it.
            FAIL() << card.error();
        }
        ASSERT_EQ(card->rows.size(), kRows);
        // A signed index can be compared with -1, which equals no row, so such a case demands that
        // the flag be false everywhere.
        for (int i = 0; i < static_cast<int>(kRows); ++i) {
            EXPECT_EQ(card->rows[static_cast<size_t>(i)].is_target, i == c.target_row) << i;
            EXPECT_EQ(card->rows[static_cast<size_t>(i)].is_zero, i == c.zero_row) << i;
        }
    }
}

TEST(DopeCard, AFlightThatStopsShortStillMakesACard) {
    auto card = dope_card(testing::airgun_177(), request_at(600));
    ASSERT_TRUE(card) << card.error();
    ASSERT_EQ(card->rows.size(), kRows);
    // Ends as the index of the last row before the first gap in the holds. The search looks at row
    // 1 first because the muzzle has no hold even in a good flight.
    size_t reached = 0;
    while (reached + 1 < kRows && card->rows[reached + 1].hold_rad) ++reached;
    ASSERT_GT(reached, 1u);
    // Without an unreached row the loop below would check nothing and pass.
    ASSERT_LT(reached, kRows - 1);
    for (size_t i = reached + 1; i < kRows; ++i) {
        EXPECT_EQ(card->rows[i].hold, "\u2014") << i;
        EXPECT_FALSE(card->rows[i].wind_rad);
    }
    // The pellet starts subsonic: the first reachable row carries the mark.
    EXPECT_TRUE(card->rows[1].first_subsonic);
}

TEST(DopeCard, LeadGoesIntoTheWindColumnNotTheClicks) {
    const Profile profile = testing::rifle_308();
    DopeRequest still = request_at(500);
    // A copy, so the target's speed is the only difference between the two cards.
    DopeRequest moving = still;
    moving.shot.target_speed_mps = 2;
    auto a = dope_card(profile, still);
    auto b = dope_card(profile, moving);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->rows.size(), kRows);
    ASSERT_EQ(b->rows.size(), kRows);
    for (size_t i = 1; i < kRows; ++i) {
        EXPECT_EQ(a->rows[i].clicks, b->rows[i].clicks);
        EXPECT_EQ(a->rows[i].hold_rad, b->rows[i].hold_rad);
        ASSERT_TRUE(a->rows[i].wind_rad && b->rows[i].wind_rad) << i;
        // Positive angles are holds to the right. The wind already asks for that side, and the
        // lead adds to it.
        EXPECT_GT(*b->rows[i].wind_rad, *a->rows[i].wind_rad);
    }
}

TEST(DopeCard, HeaderTexts) {
    Profile profile = testing::rifle_308();
    // Gives 29.91 inHg and 1013 hPa; the standard 101325 Pa would show as 29.92 inHg.
    profile.conditions.atmosphere.pressure_pa = 101300;
    DopeRequest r = request_at(300);
    auto card = dope_card(profile, r);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->name, "308 Match");
    EXPECT_EQ(card->bullet, "175 gr SMK");
    EXPECT_EQ(card->gun, "A-12");
    EXPECT_EQ(card->date, "5 Mar 2026");
    EXPECT_EQ(card->note, "2600 fps \u00b7 100 yd zero \u00b7 5 Mar 2026");
    EXPECT_EQ(card->temperature, "59\u00b0F");
    EXPECT_EQ(card->pressure, "29.91 inHg");
    EXPECT_EQ(card->humidity, "50%");
    EXPECT_EQ(card->wind, "10 mph \u00b7 E");
    EXPECT_EQ(card->range_unit, "yd");
    EXPECT_EQ(card->hold_unit, "MIL");
    EXPECT_EQ(card->click, "MIL \u00b7 0.1 / click");

    r.units.temperature = TempUnit::c;
    r.units.pressure = PressUnit::hpa;
    r.units.velocity = SpeedUnit::mps;
    r.units.wind = WindUnit::kmh;
    // 0.4 mph is 0.64 km/h, which rounds to 1 and keeps its direction. The same wind shown in mph
    // at the end rounds to 0, and the direction is dropped.
    r.shot.wind_speed_mps = 0.4 * 0.44704;
    // 2600 fps is 792.48 m/s, and 1.02 times that is the 808 m/s in the note.
    r.shot.velocity_factor = 1.02;
    // A month past the end is held to December.
    r.month = 13;
    // A note of blanks counts as none, so the card composes one from speed, zero and date. A real
    // note is trimmed and replaces that text entirely.
    profile.note = "   ";
    card = dope_card(profile, r);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->temperature, "15\u00b0C");
    EXPECT_EQ(card->pressure, "1013 hPa");
    EXPECT_EQ(card->wind, "1 km/h \u00b7 E");
    EXPECT_EQ(card->date, "5 Dec 2026");
    EXPECT_EQ(card->note, "808 m/s \u00b7 100 yd zero \u00b7 5 Dec 2026");

    r.units.wind = WindUnit::mph;
    r.shot.wind_speed_mps = 12.6 * 0.44704;
    r.shot.wind_from_deg = 350;
    profile.note = "  Match ammo, lot 7 ";
    card = dope_card(profile, r);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->wind, "13 mph \u00b7 N");
    EXPECT_EQ(card->note, "Match ammo, lot 7");

    r.shot.wind_speed_mps = 0.4 * 0.44704;
    card = dope_card(profile, r);
    EXPECT_EQ(card->wind, "0 mph");
}

TEST(DopeCard, ClickLine) {
    Profile profile = testing::rifle_308();
    DopeRequest r = request_at(300);
    r.angle_unit = AngleUnit::moa;
    // One minute of angle in radians, pi / 10800.
    const double moa = 0.0002908882086657216;
    // The click size keeps the decimals it needs, up to three here, and shows no trailing zeros.
    for (auto [click, text] : {std::pair{0.25 * moa, "MOA \u00b7 0.25 / click"},
                               {0.125 * moa, "MOA \u00b7 0.125 / click"},
                               {1 * moa, "MOA \u00b7 1 / click"}}) {
        profile.scope.click_rad = click;
        auto card = dope_card(profile, r);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->click, text);
        EXPECT_EQ(card->hold_unit, "MOA");
    }
}

// Distances near 1e19 m saturate the yard counts; what is derived from them stays in range (the sanitizer
// build aborts on an overflow) and the card fails or opens as the flight allows.
TEST(DopeCard, AbsurdDistancesGiveACardOrAnError) {
    Profile profile = testing::rifle_308();
    auto far_target = dope_card(profile, request_at(1e19));
    ASSERT_TRUE(far_target) << far_target.error();
    ASSERT_EQ(far_target->rows.size(), kRows);
    EXPECT_EQ(far_target->rows.front().range, "1500");
    for (const DopeRow& row : far_target->rows) EXPECT_FALSE(row.is_target) << row.range;

    // The target only places the window and a mark, but every hold depends on the zero, so a zero
    // that can't be reached fails the whole card.
    profile.rifle.zero_distance_m = 1e300;
    auto far_zero = dope_card(profile, request_at(300));
    ASSERT_FALSE(far_zero);
    EXPECT_TRUE(far_zero.error().is_beyond_max_range()) << far_zero.error();
}

TEST(DopeCard, AShotThatCantBeFlownIsRefusedByName) {
    const Profile profile = testing::rifle_308();
    const struct {
        double target_speed_mps, wind_speed_mps;
        const char* field;
    } cases[] = {{std::nan(""), 4, "shot.target_speed_mps"},
                 {341, 4, "shot.target_speed_mps"},
                 {1, std::nan(""), "shot.wind_speed_mps"}};
    for (const auto& c : cases) {
        DopeRequest r = request_at(300);
        r.shot.target_speed_mps = c.target_speed_mps;
        r.shot.wind_speed_mps = c.wind_speed_mps;
        auto card = dope_card(profile, r);
        ASSERT_FALSE(card) << c.field;
        EXPECT_EQ(card.error(), engine::SolverError(engine::InvalidInput{c.field}));
    }
}

TEST(DopeCard, InvalidInputIsTheSolversError) {
    Profile profile = testing::rifle_308();
    // Here the fault lies in the profile, not in the shot.
    profile.bullet.mass_kg = -1;
    auto card = dope_card(profile, request_at(300));
    ASSERT_FALSE(card);
    EXPECT_TRUE(card.error().is_invalid_input());
}

}  // namespace
}  // namespace vesk::api
