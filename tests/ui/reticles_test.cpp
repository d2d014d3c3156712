// Painting reticle marks and naming the profile's reticle.
#include "ui/reticles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "harness.h"
#include "ui/app.h"
#include "ui/reticle_screen.h"
#include "ui/scope_kit.h"
#include "ui/theme.h"

namespace vesk::ui {
namespace {

using testing::Harness;

// Draws into one window and gives the vertices that one call of `paint` added.
class ReticleDrawing : public ::testing::Test {
  protected:
    template <class Paint>
    std::vector<ImVec2> painted(Paint paint) {
        std::vector<ImVec2> points;
        app_.draw = [&] {
            ImDrawList& list = *ImGui::GetWindowDrawList();
            const int before = list.VtxBuffer.Size;
            paint(list);
            for (int i = before; i < list.VtxBuffer.Size; ++i) points.push_back(list.VtxBuffer[i].pos);
        };
        harness_.frame(app_);
        return points;
    }

  private:
    struct Once final : platform::Application {
        std::function<void()> draw;
        void logic(platform::Shell&) override {}
        void ui(platform::Shell&) override {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 800));
            ImGui::Begin("##paint");
            draw();
            ImGui::End();
        }
    };
    Harness harness_;
    Once app_;
};

ImVec2 middle(const std::vector<ImVec2>& points) {
    ImVec2 lo(1e9f, 1e9f);
    ImVec2 hi(-1e9f, -1e9f);
    for (const ImVec2& p : points) {
        lo = ImVec2(std::min(lo.x, p.x), std::min(lo.y, p.y));
        hi = ImVec2(std::max(hi.x, p.x), std::max(hi.y, p.y));
    }
    return ImVec2((lo.x + hi.x) / 2, (lo.y + hi.y) / 2);
}

TEST_F(ReticleDrawing, LineColoursArePremultipliedAndSaturate) {
    struct Case {
        std::uint32_t rgb;
        double opacity;
        std::array<std::uint8_t, 4> expected;
    };
    const Case cases[] = {
        {0xFFFFFF, 0.5, {128, 128, 128, 128}}, {0x102030, 1.0, {0x10, 0x20, 0x30, 255}},
        {0xFFFFFF, 0.0, {0, 0, 0, 0}},         {0x808080, 3.0, {255, 255, 255, 255}},
        {0xFFFFFF, -1.0, {0, 0, 0, 0}},        {0xFFFFFF, std::nan(""), {0, 0, 0, 0}},
    };
    for (const auto& c : cases) EXPECT_EQ(reticles::line_colour(c.rgb, c.opacity), c.expected) << c.opacity;
}

TEST_F(ReticleDrawing, MilUpIsScreenDown) {
    const ImVec2 p = reticles::to_screen({1, 1}, ImVec2(100, 100), 20);
    EXPECT_FLOAT_EQ(p.x, 120);
    EXPECT_FLOAT_EQ(p.y, 80);
}

TEST_F(ReticleDrawing, EachMarkLandsWhereItsMilPositionSays) {
    theme::set_theme("ballistic");
    const ImVec2 centre(100, 100);
    // A dot of 0.8 points at (1, 1) mil stays 0.8 points at any scale.
    for (const float scale : {20.0f, 60.0f}) {
        const auto dot = painted([&](ImDrawList& list) {
            reticles::draw_marks(list, {api::Mark{api::Mark::Dot{{1, 1}, 0.8, std::nullopt}}}, centre, scale);
        });
        ASSERT_FALSE(dot.empty());
        const ImVec2 m = middle(dot);
        EXPECT_NEAR(m.x, 100 + scale, 0.01);
        EXPECT_NEAR(m.y, 100 - scale, 0.01);
        for (const ImVec2& v : dot)
            EXPECT_LE(std::hypot(v.x - m.x, v.y - m.y), 0.8 + 1.0);  // with its fringe
    }
    // A ring at (-2, 0), a text at (0, -3) centred on its point.
    const auto ring = painted([&](ImDrawList& list) {
        reticles::draw_marks(list, {api::Mark{api::Mark::Ring{{-2, 0}, 5, 1, 0xFF0000}}}, centre, 20);
    });
    EXPECT_NEAR(middle(ring).x, 60, 0.01);
    EXPECT_NEAR(middle(ring).y, 100, 0.01);
    const auto text = painted([&](ImDrawList& list) {
        reticles::draw_marks(list, {api::Mark{api::Mark::Text{{0, -3}, 12, std::nullopt, "10"}}}, centre, 20);
    });
    ASSERT_FALSE(text.empty());
    EXPECT_NEAR(middle(text).x, 100, 1.5);
    EXPECT_NEAR(middle(text).y, 160, 2.5);
}

TEST_F(ReticleDrawing, AnEmptyListOrAShortPolygonPaintsNothingVisible) {
    EXPECT_TRUE(painted([](ImDrawList& list) { reticles::draw_marks(list, {}, ImVec2(0, 0), 10); }).empty());
    const auto two = painted([](ImDrawList& list) {
        reticles::draw_marks(list, {api::Mark{api::Mark::Polygon{std::nullopt, {{0, 0}, {1, 1}}}}},
                             ImVec2(0, 0), 10);
    });
    EXPECT_TRUE(two.empty());
    // Either winding is filled.
    for (const bool reversed : {false, true}) {
        std::vector<api::Vec2> square{{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        if (reversed) std::reverse(square.begin(), square.end());
        const auto filled = painted([&](ImDrawList& list) {
            reticles::draw_marks(list, {api::Mark{api::Mark::Polygon{0x00FF00, square}}}, ImVec2(50, 50), 10);
        });
        EXPECT_GE(filled.size(), 4u);
        EXPECT_NEAR(middle(filled).x, 50, 0.01);
    }
}

TEST_F(ReticleDrawing, ABuiltInGridAtAKnownZoomStaysOnTheGlass) {
    // The MIL grid on a glass of 100 points radius at 20 points per mil: a mark 2 mil right of the centre is
    // 40 points right of it, and nothing leaves the glass.
    const ImVec2 centre(200, 200);
    auto marks = api::marks(0, 100, 20);
    ASSERT_FALSE(marks.empty());
    const auto all = painted([&](ImDrawList& list) { reticles::draw_marks(list, marks, centre, 20); });
    for (const ImVec2& v : all) EXPECT_LE(std::hypot(v.x - centre.x, v.y - centre.y), 100 + 3.0);
    bool found = false;
    for (const auto& mark : marks) {
        const auto* line = std::get_if<api::Mark::Line>(&mark.kind);
        if (line == nullptr || line->from.x != 2 || line->to.x != 2) continue;
        found = true;
        const auto one = painted([&](ImDrawList& list) { reticles::draw_marks(list, {mark}, centre, 20); });
        // The toolkit strokes lines through pixel centres: half a point over.
        EXPECT_NEAR(middle(one).x, 240.5, 0.01);
    }
    EXPECT_TRUE(found);
}

// Reticles whose marks the toolkit can't take as they are: far too large, or far too many. Each is drawn
// into a glass of radius 150, clipped to the glass's square as the screens clip.
api::ReticleFile reticle_of(std::vector<api::Shape> shapes) {
    api::ReticleFile file;
    file.name = "hostile";
    file.shapes = std::move(shapes);
    return file;
}

api::Shape filled_circle(api::Vec2 centre, double radius) {
    api::Shape::Circle circle;
    circle.centre = centre;
    circle.radius = radius;
    circle.fill = api::Shape::Fill{1.0, 0xFF0000};
    return api::Shape{circle};
}

api::Shape ring(api::Vec2 centre, double radius) {
    api::Shape::Circle circle;
    circle.centre = centre;
    circle.radius = radius;
    circle.stroke = api::Shape::Stroke{0.1, 1.0, 0};
    return api::Shape{circle};
}

api::Shape polyline(std::vector<api::Vec2> points) {
    return api::Shape{api::Shape::Polyline{std::move(points), 0.05, 1.0, 0}};
}

// `count` points along a spiral within 9 mil: a traced outline of very short strokes.
std::vector<api::Vec2> spiral(std::size_t count) {
    std::vector<api::Vec2> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) * 0.002;
        const double r = 9 * t / (t + 1);
        points.push_back({r * std::sin(t * 10), r * std::cos(t * 10)});
    }
    return points;
}

// `count` points from edge to edge of a 9-mil disc and back: long strokes that can't be merged.
std::vector<api::Vec2> zigzag(std::size_t count) {
    std::vector<api::Vec2> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double y = -8 + 16.0 * static_cast<double>(i) / static_cast<double>(count);
        points.push_back({i % 2 == 0 ? -8.0 : 8.0, y});
    }
    return points;
}

TEST_F(ReticleDrawing, HostileReticlesDrawWithinTheGlassAndTheToolkitsIndexRange) {
    theme::set_theme("ballistic");
    const ImVec2 centre(400, 400);
    constexpr float kGlass = 150;
    std::vector<api::Vec2> disc;
    for (int i = 0; i < 51'000; ++i) {
        const double a = 2 * std::numbers::pi * i / 51'000;
        disc.push_back({5 * std::cos(a), 5 * std::sin(a)});
    }
    std::vector<api::Shape> dots;
    for (int i = 0; i < 20'000; ++i) dots.push_back(filled_circle({0.001 * i - 10, 0.5}, 0.3));
    struct Case {
        const char* what;
        api::ReticleFile file;
        bool draws;  // something is seen on the glass
    };
    const Case cases[] = {
        {"filled circle of 2e8 mil over the glass", reticle_of({filled_circle({0, 0}, 2e8)}), true},
        // Filled only when its centre is on the glass: this one shows nothing.
        {"filled circle of 2e8 mil crossing the glass", reticle_of({filled_circle({2e8 + 3, 0}, 2e8)}),
         false},
        {"filled circle of 1e7 mil", reticle_of({filled_circle({0, 0}, 1e7)}), true},
        {"ring of 2e8 mil crossing the glass", reticle_of({ring({0, 2e8 + 2}, 2e8)}), true},
        {"ring of 2e8 mil around the glass", reticle_of({ring({0, 0}, 2e8)}), false},
        {"path of 51,000 points", reticle_of({polyline(spiral(51'000))}), true},
        {"51,000 strokes across the glass", reticle_of({polyline(zigzag(51'000))}), true},
        {"filled area of 51,000 points", reticle_of({api::Shape{api::Shape::Polygon{disc, 1.0, 0}}}), true},
        {"20,000 dots", reticle_of(dots), true},
        {"text of 100,000 letters",
         reticle_of({api::Shape{api::Shape::Text{std::string(100'000, 'W'), {0, 0}, 1, 1.0, 0}}}), false},
        {"marks beyond a float",
         reticle_of({filled_circle({1e300, 0}, 1e300), polyline({{0, 0}, {1e300, 1}})}), false},
    };
    for (const Case& c : cases) {
        for (const double px_per_mil : {2.2, 15.0, 400.0}) {
            int in_list = 0;
            const auto drawn = painted([&](ImDrawList& list) {
                list.PushClipRect(ImVec2(centre.x - kGlass, centre.y - kGlass),
                                  ImVec2(centre.x + kGlass, centre.y + kGlass), true);
                // Twice, as the Reticles screen draws the preview and the list's thumbnail.
                for (int i = 0; i < 2; ++i) {
                    reticles::draw_marks(list, c.file.marks(kGlass, px_per_mil), centre,
                                         static_cast<float>(px_per_mil));
                }
                list.PopClipRect();
                in_list = static_cast<int>(list._VtxCurrentIdx);
            });
            EXPECT_LT(in_list, 1 << 16) << c.what << " at " << px_per_mil;
            if (c.draws && px_per_mil == 15.0) {
                EXPECT_FALSE(drawn.empty()) << c.what;
            }
            // Far parts never reach the toolkit: what it gets lies near the glass, in a float's precision.
            for (const ImVec2& v : drawn) {
                ASSERT_TRUE(std::abs(v.x - centre.x) <= 1e5 && std::abs(v.y - centre.y) <= 1e5)
                    << c.what << " at " << px_per_mil << ": " << v.x << ", " << v.y;
            }
        }
    }
}

TEST_F(ReticleDrawing, AHugeCircleIsDrawnWhereItCrossesTheGlass) {
    // A disc of 2e8 mil whose edge passes 3 mil right of the centre, at 20 points per mil: everything
    // left of x = 460 is filled, nothing right of it.
    const ImVec2 centre(400, 400);
    const auto filled = painted([&](ImDrawList& list) {
        list.PushClipRect(ImVec2(250, 250), ImVec2(550, 550), true);
        reticles::draw_marks(list, {api::Mark{api::Mark::Dot{{-2e8 + 3, 0}, 2e8 * 20, 0xFF0000}}}, centre,
                             20);
        list.PopClipRect();
    });
    ASSERT_FALSE(filled.empty());
    float right = 0;
    for (const ImVec2& v : filled) right = std::max(right, v.x);
    EXPECT_NEAR(right, 460, 1.0);
    EXPECT_NEAR(middle(filled).y, 400, 1.0);
    const auto ring = painted([&](ImDrawList& list) {
        list.PushClipRect(ImVec2(250, 250), ImVec2(550, 550), true);
        reticles::draw_marks(list, {api::Mark{api::Mark::Ring{{-2e8 + 3, 0}, 2e8 * 20, 2, 0xFF0000}}}, centre,
                             20);
        list.PopClipRect();
    });
    ASSERT_FALSE(ring.empty());
    for (const ImVec2& v : ring) EXPECT_NEAR(v.x, 460, 2.5);
}

TEST_F(ReticleDrawing, AThinnedOutlineKeepsItsShape) {
    // 5,000 strokes of a 5-mil circle at 20 points per mil: what is drawn stays on the circle of 100 points.
    std::vector<api::Vec2> points;
    for (int i = 0; i <= 5'000; ++i) {
        const double a = 2 * std::numbers::pi * i / 5'000;
        points.push_back({5 * std::cos(a), 5 * std::sin(a)});
    }
    const ImVec2 centre(400, 400);
    const auto drawn = painted([&](ImDrawList& list) {
        reticles::draw_marks(list, reticle_of({polyline(points)}).marks(300, 20), centre, 20);
    });
    ASSERT_FALSE(drawn.empty());
    EXPECT_LT(drawn.size(), 8u * 1'000);
    // A stroke of 1 point reaches 1.5 points either side with its fringe, from the pixel centres it is
    // drawn through.
    for (const ImVec2& v : drawn) EXPECT_NEAR(std::hypot(v.x - centre.x, v.y - centre.y), 100, 2.25);
}

}  // namespace
}  // namespace vesk::ui

namespace vesk::ui {
namespace {

api::ReticleFile my_grid(api::FocalPlane plane) {
    api::ReticleFile file;
    file.name = "My grid";
    file.plane = plane;
    return file;
}

TEST(ProfileReticleName, TheNamedFileWhenReadElseTheGridOfTheScopesUnit) {
    App app{Session{}};
    app.reticles.push_back({"bad.svg", std::unexpected(std::string("no shapes"))});
    app.reticles.push_back({"mine.svg", my_grid(api::FocalPlane::first)});
    app.reticles.push_back({"bad.svg", my_grid(api::FocalPlane::first)});
    app.reticles.push_back({"second.svg", my_grid(api::FocalPlane::second)});
    struct Case {
        std::optional<std::string> file;
        api::AngleUnit unit;
        std::string name;
    };
    const Case cases[] = {
        {"mine.svg", api::AngleUnit::mil, "My grid · FFP"},
        {"second.svg", api::AngleUnit::moa, "My grid · SFP"},
        {"bad.svg", api::AngleUnit::mil, "MIL grid · FFP"},  // the first entry of that name decides
        {"bad.svg", api::AngleUnit::moa, "MOA grid · FFP"},
        {"MINE.svg", api::AngleUnit::mil, "MIL grid · FFP"},
        {std::nullopt, api::AngleUnit::moa, "MOA grid · FFP"},
        {std::nullopt, api::AngleUnit::mil, "MIL grid · FFP"},
    };
    for (const auto& c : cases) {
        app.form.reticle = c.file;
        app.form.scope_units = c.unit;
        EXPECT_EQ(scope_kit::profile_reticle_name(app), c.name) << c.file.value_or("none");
    }
}

}  // namespace
}  // namespace vesk::ui
