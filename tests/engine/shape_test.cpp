/*
 * Checks the drag computed from a bullet's shape against tables calculated separately, then the
 * Mach curve built from it, the refusals, the edge values that still pass and the warnings. Two
 * sample shapes feed the tests, one with a boattail and one with a flat base and a raised band, so
 * a part that is zero in one table is live in the other. Both come back by value, so a test can
 * spoil one field while the rest stay valid.
 */
#include "engine/shape.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vesk::engine {
namespace {

// A long boattail match bullet: 7.82 mm, 4.0 cal long, 2.2 cal ogive of RT/R 0.5, 0.6 cal boattail to a
// 0.8 cal base, 0.1 cal meplat, turbulent.
BulletShape boattail() {
    // The values are positional and must follow the field order of BulletShape. Nose and boattail
    // leave a cylinder of 4.0 - 2.2 - 0.6 = 1.2 calibres. The band of 1.0 is flush with the body,
    // hence the zeros in the band column below.
    return {0.00782, 4.0, 2.2, 0.5, 0.6, 0.8, 0.1, 1.0, BoundaryLayer::TurbulentTurbulent};
}
// A flat-base bullet with a small band, 5.7 mm, laminar nose and turbulent body.
BulletShape flat_banded() {
    // A boattail length of 0.0 goes with a base of 1.0, the full body diameter; the band of 1.02
    // is what produces band drag.
    return {0.0057, 3.2, 1.5, 0.9, 0.0, 1.0, 0.2, 1.02, BoundaryLayer::LaminarTurbulent};
}

// From tests/engine/reference/model_reference.py (the method's equations written out again in Python).
// Columns: mach, total, head, skin friction, band, boattail, base, base pressure ratio.
const std::vector<std::vector<double>> boattail_reference = {
    {0.5, 0.1317735923, 0, 0.06672819683, 0, 0, 0.06504539552, 0.9822145054},
    {0.9, 0.1521581044, 0.009668585947, 0.05745194879, 0, 0.006185522052, 0.07885204763, 0.9301434112},
    {0.95, 0.2075499624, 0.04539546616, 0.05655910845, 0, 0.02497643415, 0.08061895365, 0.9204218666},
    {1, 0.3783572408, 0.07618639087, 0.05570127007, 0, 0.1371404812, 0.1093290987, 0.8804236898},
    {1.05, 0.4485980104, 0.1755833787, 0.05487469017, 0, 0.1093488153, 0.1087911263, 0.8688158242},
    {1.2, 0.402866753, 0.1517071845, 0.05255402644, 0, 0.0917949258, 0.1068106163, 0.8317766439},
    {2, 0.3109831746, 0.1188093681, 0.04280641289, 0, 0.06107518353, 0.08829221006, 0.6137293064},
    {3, 0.23548725, 0.1043299701, 0.03445087841, 0, 0.03610420121, 0.06060220028, 0.4034590218},
};
// In both tables the total is the sum of the five parts after it, while the last column is a ratio
// and is not added: at Mach 2 here, 0.2403 + 0.0315 + 0.0056 + 0 + 0.1754 = 0.4527.
const std::vector<std::vector<double>> flat_banded_reference = {
    {0.5, 0.2255921862, 0, 0.0525335078, 3.45266983e-06, 0, 0.1730552257, 0.9697159412},
    {0.9, 0.2732146542, 0.03529666106, 0.04361535958, 0.005358723683, 0, 0.1889439098, 0.8928709457},
    {0.95, 0.3290935639, 0.08515647214, 0.04281441635, 0.01040498615, 0, 0.1907176893, 0.8795165095},
    {1, 0.413195421, 0.1288775453, 0.0420539298, 0.0098, 0, 0.2324639459, 0.8372784923},
    {1.05, 0.5576561887, 0.2765444046, 0.04132931911, 0.009279365079, 0, 0.2305030999, 0.8221127904},
    {1.2, 0.5428809786, 0.2715766137, 0.03933553639, 0.008088888889, 0, 0.2238799397, 0.7743335341},
    {2, 0.452748438, 0.240302083, 0.03147850404, 0.0056, 0, 0.175367851, 0.5089798377},
    {3, 0.3669788781, 0.222063381, 0.02515604735, 0.004822222222, 0, 0.1149372276, 0.2759099481},
};

TEST(ShapeDrag, MatchesTheIndependentComponents) {
    const struct {
        const char* name;
        BulletShape shape;
        const std::vector<std::vector<double>>* want;
    } cases[] = {{"boattail", boattail(), &boattail_reference},
                 {"flat banded", flat_banded(), &flat_banded_reference}};
    for (const auto& c : cases) {
        for (const auto& w : *c.want) {
            const DragParts p = shape_drag(c.shape, w[0]);
            SCOPED_TRACE(std::string(c.name) + " at Mach " + std::to_string(w[0]));
            // 10 significant digits were printed: 1e-9 absolute covers them on values below 1.
            EXPECT_EQ(p.mach, w[0]);
            // The parts are compared as well as the total, since two errors of opposite sign could
            // cancel in the sum.
            EXPECT_NEAR(p.total, w[1], 1e-9);
            EXPECT_NEAR(p.head, w[2], 1e-9);
            EXPECT_NEAR(p.skin_friction, w[3], 1e-9);
            EXPECT_NEAR(p.band, w[4], 1e-9);
            EXPECT_NEAR(p.boattail, w[5], 1e-9);
            EXPECT_NEAR(p.base, w[6], 1e-9);
            EXPECT_NEAR(p.base_pressure, w[7], 1e-9);
        }
    }
}

TEST(CdFromShape, GivesTheTwentySixMachNumbers) {
    const auto cd = cd_from_shape(boattail());
    ASSERT_TRUE(cd) << cd.error();
    ASSERT_EQ(cd->size(), 26u);
    for (std::size_t i = 0; i < 26; ++i) {
        EXPECT_EQ((*cd)[i].mach, kShapeMachGrid[i]);
        // Exact equality: the curve must hold the very totals of shape_drag, so the reference
        // check above vouches for the curve too.
        EXPECT_EQ((*cd)[i].cd, shape_drag(boattail(), kShapeMachGrid[i]).total);
    }
    // The loop compares with kShapeMachGrid itself and would follow a changed grid; these literals
    // pin its ends.
    EXPECT_EQ(cd->front().mach, 0.5);
    EXPECT_EQ(cd->back().mach, 5.0);
}

TEST(CdFromShape, RefusesBadShapesInOrder) {
    const struct {
        const char* field;
        std::function<void(BulletShape&)> change;
    } cases[] = {
        {"diameter", [](BulletShape& s) { s.diameter_m = 0.0; }},
        {"nose length", [](BulletShape& s) { s.nose_cal = -1.0; }},
        {"boattail length", [](BulletShape& s) { s.boattail_cal = -0.1; }},
        {"length", [](BulletShape& s) { s.length_cal = s.nose_cal + s.boattail_cal; }},
        {"base diameter", [](BulletShape& s) { s.base_cal = 1.51; }},
        {"base diameter", [](BulletShape& s) { s.base_cal = 0.0; }},
        {"meplat diameter", [](BulletShape& s) { s.meplat_cal = 1.0; }},
        {"meplat diameter", [](BulletShape& s) { s.meplat_cal = -0.01; }},
        {"ogive RT/R", [](BulletShape& s) { s.rt_r = 1.01; }},
        {"band diameter", [](BulletShape& s) { s.band_cal = 0.99; }},
        {"shape", [](BulletShape& s) { s.length_cal = 1e308; }},
        {"diameter",
         [](BulletShape& s) {  // several bad: the first is named
             // Comparisons such as NaN <= 0 are false, so a plain lower-bound test would miss this
             // value.
             s.diameter_m = std::numeric_limits<double>::quiet_NaN();
             s.rt_r = 7.0;
         }},
    };
    for (const auto& c : cases) {
        BulletShape s = boattail();
        c.change(s);
        const auto r = cd_from_shape(s);
        ASSERT_FALSE(r) << c.field;
        EXPECT_EQ(r.error().text(), std::string("invalid or missing input: ") + c.field);
    }
}

TEST(CdFromShape, EdgesThatPass) {
    BulletShape s = boattail();
    s.base_cal = 1.5;
    EXPECT_TRUE(cd_from_shape(s));
    s = boattail();
    s.rt_r = 0.0;
    EXPECT_TRUE(cd_from_shape(s));
    // Only rt_r differs from the sample here, so no fresh copy is needed, unlike after the base
    // change above.
    s.rt_r = 1.0;
    EXPECT_TRUE(cd_from_shape(s));

    // Flat base: no boattail drag anywhere; no band drag with a band of exactly 1.
    BulletShape flat = flat_banded();
    flat.band_cal = 1.0;
    ASSERT_TRUE(cd_from_shape(flat));
    for (double m : kShapeMachGrid) {
        EXPECT_EQ(shape_drag(flat, m).boattail, 0.0) << m;
        EXPECT_EQ(shape_drag(flat, m).band, 0.0) << m;
    }
    // Below Mach 0.85 a boattail adds nothing; up to 0.91 the meplat adds nothing (the head is wave drag
    // only).
    EXPECT_EQ(shape_drag(boattail(), 0.85).boattail, 0.0);
    EXPECT_GT(shape_drag(boattail(), 0.86).boattail, 0.0);
    BulletShape pointed = boattail();
    pointed.meplat_cal = 0.0;
    // Pointed: (1 - 0) / 2.2 = 0.4545. Blunt: (1 - 0.3) / (2.2 * 0.7) = 0.7 / 1.54 = 0.4545. The
    // heads may therefore differ through the meplat alone.
    BulletShape blunt = boattail();
    blunt.meplat_cal = 0.3;
    blunt.nose_cal = pointed.nose_cal * 0.7;  // same TAU = (1 - DM) / LN, so the same wave drag
    EXPECT_DOUBLE_EQ(shape_drag(blunt, 0.9).head, shape_drag(pointed, 0.9).head);
    EXPECT_GT(shape_drag(blunt, 0.95).head, shape_drag(pointed, 0.95).head);
}

TEST(ShapeWarnings, FlagShapesOutsideTheMethodsRange) {
    EXPECT_TRUE(boattail().warnings().empty());
    BulletShape s = boattail();
    s.nose_cal = 0.9;
    s.meplat_cal = 0.6;
    // Comparing whole vectors fixes the order of the warnings as well as their text.
    EXPECT_EQ(s.warnings(),
              (std::vector<std::string_view>{
                  "The nose is very short: head drag is overestimated near and above Mach 1.",
                  "The nose is very blunt: head drag is overestimated near and above Mach 1."}));
    s = boattail();
    s.boattail_cal = 1.5;
    s.base_cal = 0.6;
    EXPECT_EQ(s.warnings(), (std::vector<std::string_view>{
                                "The boattail is very long: boattail and base drag may be off.",
                                "The boattail is very steep: boattail and base drag may be off."}));
    // The long boattail and narrow base are kept on purpose: two warnings from them and two from
    // the nose make four.
    s.nose_cal = 0.5;
    s.meplat_cal = 0.7;
    EXPECT_EQ(s.warnings().size(), 4u);
}

}  // namespace
}  // namespace vesk::engine
