// Painting reticle marks and naming the profile's reticle.
#include "ui/reticles.h"

#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"
#include "ui/app.h"
#include "ui/reticle_screen.h"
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
        EXPECT_EQ(reticle_screen::profile_reticle_name(app), c.name) << c.file.value_or("none");
    }
}

}  // namespace
}  // namespace vesk::ui
