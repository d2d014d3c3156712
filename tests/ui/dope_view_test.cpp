// The dope card view: the sheet's layout against the card of the shot, and the view in the application's
// frame (closing, the screenshot request and its status).
#include "ui/dope_view.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>

#include "api/dope.h"
#include "harness.h"
#include "tests/api/shot_fixtures.h"
#include "tests/support/temp_dir.h"
#include "ui/app.h"
#include "ui/theme.h"

namespace vesk::ui {
namespace {

namespace fs = std::filesystem;
using dope_view::Shape;
using dope_view::Sheet;
using dope_view::Text;
using testing::Harness;

// Metres in one yard: card_for takes its range in yards and multiplies by this, so 600 yd becomes
// 548.64 m in the shot.
constexpr double kYd = 0.9144;

// Runs the real api::dope_card on a fixed shot and a fixed date, so the card's texts don't depend
// on the day the tests run.
api::DopeCard card_for(const api::Profile& profile, double target_yd) {
    api::DopeRequest request;
    request.shot = api::Shot{target_yd * kYd, 10 * 0.44704, 90, 1, 0};
    request.year = 2026;
    request.month = 3;
    request.day = 14;
    auto card = api::dope_card(profile, request);
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function returning
    // a card can't do. On failure the caller gets an empty card.
    EXPECT_TRUE(card.has_value());
    return card ? *card : api::DopeCard{};
}

// A card of `count` rows numbered by their range text.
api::DopeCard rows_card(std::size_t count) {
    api::DopeCard card;
    card.range_unit = "yd";
    card.hold_unit = "MIL";
    card.click = "0.1 MIL / click";
    card.date = "14 Mar 2026";
    for (std::size_t i = 0; i < count; ++i) {
        api::DopeRow row;
        // Row i reads i * 20, "h" + i and "w" + i: row 5 is "100", "h5", "w5". No two cells share
        // a text, so a test can find a row by its content alone.
        row.range = std::to_string(i * 20);
        row.hold = "h" + std::to_string(i);
        row.wind = "w" + std::to_string(i);
        card.rows.push_back(row);
    }
    return card;
}

theme::Rect window(float width, float height) {
    return {ImVec2(0, 0), ImVec2(width, height)};
}

// Keeps the order of the marks, which tests rely on. The pointers lead into sheet.marks, so they
// hold while the sheet lives and its marks aren't changed.
std::vector<const Text*> texts(const Sheet& sheet) {
    std::vector<const Text*> out;
    for (const auto& mark : sheet.marks) {
        if (const auto* text = std::get_if<Text>(&mark)) out.push_back(text);
    }
    return out;
}

// Matches the whole text and gives the first hit, or nullptr. Thus "0.1 MIL / click" doesn't match
// a footer that has the date appended to it.
const Text* find_text(const Sheet& sheet, std::string_view content) {
    for (const Text* text : texts(sheet)) {
        if (text->text == content) return text;
    }
    return nullptr;
}

ImVec2 centre(const Text& text) {
    return ImVec2(text.at.x + text.extent.x / 2, text.at.y + text.extent.y / 2);
}

// Strict on all four sides: a point exactly on a shared edge belongs to neither cell, so no text
// is counted twice.
bool within(ImVec2 point, float x0, float x1, float y0, float y1) {
    return point.x > x0 && point.x < x1 && point.y > y0 && point.y < y1;
}

// The texts centred in one cell of the table: group g, slot j, sub-column c (0 range, 1 hold, 2 wind).
struct Table {
    // The left edge and width of the area inside the card's frame, then the top of the first row
    // and the height of one row, all in window pixels.
    float ix0, iw, top, rh;
    std::vector<const Text*> in_cell(const Sheet& sheet, std::size_t g, std::size_t j, int c) const {
        const float gw = iw / 3;
        const float gx = ix0 + static_cast<float>(g) * gw;
        // A group is split into 2.8 shares: one for range, one for hold, 0.8 for wind. At scale 1
        // a group is 1084 / 3 = 361.3 wide, which gives 129, 129 and 103.2. Cell c lies between
        // edges c and c + 1, so c must stay within 0 to 2.
        const float edges[] = {gx, gx + gw / 2.8f, gx + 2 * gw / 2.8f, gx + gw};
        const float y = top + static_cast<float>(j) * rh;
        std::vector<const Text*> out;
        for (const Text* text : texts(sheet)) {
            if (within(centre(*text), edges[c], edges[c + 1], y, y + rh)) out.push_back(text);
        }
        return out;
    }
};

// Works out the table's geometry apart from the view, from the card rectangle and scale alone. A
// change to the sheet's insets or bands must be repeated here, or texts will be looked up in the
// wrong cells.
Table table_of(const Sheet& sheet) {
    const float s = sheet.scale;
    const float ix0 = sheet.card.min.x + 18 * s;
    const float iw = sheet.card.max.x - sheet.card.min.x - 36 * s;
    // The rows start below the 18 inset and two bands of 92 and 28, and end above a 46 band and
    // the lower inset. On a 760 high card that is 138 to 696.
    const float top = sheet.card.min.y + 18 * s + 92 * s + 28 * s;
    const float bottom = sheet.card.max.y - 18 * s - 46 * s;
    // Divided by 17 whatever the number of rows, so a short card keeps the same row height: 558 /
    // 17 = 32.8 at scale 1.
    return {ix0, iw, top, (bottom - top) / 17};
}

// For tests that call the view's functions directly, with no App. The harness is built before each
// test body, as layout needs fonts to measure its texts.
class DopeViewTest : public ::testing::Test {
  protected:
    Harness harness_;  // fonts for measuring
};

TEST_F(DopeViewTest, ScaleFollowsThePanel) {
    struct Case {
        ImVec2 size;
        float scale;
    };
    // The card is 1120 by 760 at scale 1, with margins of 48 across and 150 down, and the tighter
    // direction decides. 1280 by 820 gives 1232 / 1120 = 1.1 across but 670 / 760 = 0.88 down, so
    // 0.88 is used. Tiny, zero and NaN sizes end at the floor of 0.3.
    for (const Case c :
         {Case{ImVec2(1168, 910), 1.0f}, Case{ImVec2(2288, 910), 1.0f}, Case{ImVec2(1168, 1670), 1.0f},
          Case{ImVec2(2288, 1670), 2.0f}, Case{ImVec2(1280, 820), (820 - 150) / 760.0f},
          Case{ImVec2(200, 100), 0.3f}, Case{ImVec2(0, 0), 0.3f}, Case{ImVec2(NAN, 900), 0.3f}}) {
        SCOPED_TRACE(c.size.x);
        EXPECT_FLOAT_EQ(dope_view::scale_for(c.size), c.scale);
    }
    // A 1168 by 910 panel that doesn't start at the origin: the card must move with it, to 10 + 24
    // = 34 and 20 + 75 = 95.
    const Sheet sheet = dope_view::layout(rows_card(3), false, {ImVec2(10, 20), ImVec2(1178, 930)});
    EXPECT_FLOAT_EQ(sheet.card.min.x, 34);
    EXPECT_FLOAT_EQ(sheet.card.min.y, 95);
    EXPECT_FLOAT_EQ(sheet.card.max.x - sheet.card.min.x, 1120);
    EXPECT_FLOAT_EQ(sheet.card.max.y - sheet.card.min.y, 760);
}

// Every row of the shot's card lands in its group and slot with the card's own texts.
TEST_F(DopeViewTest, TheRowsAreTheCardsRows) {
    const api::DopeCard card = card_for(api::testing::rifle_308(), 600);
    // 51 rows fill three groups of 17 exactly, so the loop below visits every cell of the table.
    ASSERT_EQ(card.rows.size(), 51u);
    const Sheet sheet = dope_view::layout(card, false, window(1168, 910));
    const Table table = table_of(sheet);
    for (std::size_t i = 0; i < card.rows.size(); ++i) {
        SCOPED_TRACE(i);
        const api::DopeRow& row = card.rows[i];
        // Rows run down a group before the next one starts: row 20 is group 1, slot 3.
        const auto range = table.in_cell(sheet, i / 17, i % 17, 0);
        const auto hold = table.in_cell(sheet, i / 17, i % 17, 1);
        const auto wind = table.in_cell(sheet, i / 17, i % 17, 2);
        // Exactly one text per cell: this guards the [0] below and also catches a second text that
        // strays into the cell.
        ASSERT_EQ(range.size(), 1u);
        ASSERT_EQ(hold.size(), 1u);
        ASSERT_EQ(wind.size(), 1u);
        EXPECT_EQ(range[0]->text, row.range);
        EXPECT_EQ(hold[0]->text, row.hold);
        EXPECT_EQ(wind[0]->text, row.wind);
        EXPECT_EQ(range[0]->family, platform::Family::Proportional);
        EXPECT_EQ(hold[0]->family, platform::Family::Hand);
        EXPECT_EQ(wind[0]->family, platform::Family::Hand);
        EXPECT_EQ(hold[0]->colour, theme::rgb(dope_view::kInk));
        // Plain pixels, as this window gives a scale of 1.
        EXPECT_FLOAT_EQ(wind[0]->size, 22);
    }
    // The header and footer carry the card's texts.
    for (const std::string* value : {&card.name, &card.bullet, &card.temperature, &card.humidity,
                                     &card.pressure, &card.wind, &card.gun, &card.note}) {
        const Text* text = find_text(sheet, *value);
        ASSERT_NE(text, nullptr) << *value;
        // These texts can be of any length, so each needs a clip rectangle to bound where it
        // paints.
        EXPECT_TRUE(text->clip.has_value()) << *value;
    }
    EXPECT_NE(find_text(sheet, card.click), nullptr);
    EXPECT_NE(find_text(sheet, "RANGE " + card.range_unit), nullptr);
    EXPECT_NE(find_text(sheet, "HOLD " + card.hold_unit), nullptr);
    EXPECT_NE(find_text(sheet, "WIND " + card.hold_unit), nullptr);
}

TEST_F(DopeViewTest, GroupsOfSeventeenUpToFiftyOne) {
    struct Case {
        std::size_t rows;
        int groups;  // groups with headers
        std::size_t shown;
    };
    // A group gets its headings as soon as it has one row, so 20 rows make two groups. Beyond 51
    // rows the rest is left out: 60 rows still show 51.
    for (const Case c :
         {Case{0, 0, 0}, Case{1, 1, 1}, Case{17, 1, 17}, Case{20, 2, 20}, Case{51, 3, 51}, Case{60, 3, 51}}) {
        SCOPED_TRACE(c.rows);
        const Sheet sheet = dope_view::layout(rows_card(c.rows), false, window(1168, 910));
        int headers = 0;
        std::size_t holds = 0;
        for (const Text* text : texts(sheet)) {
            if (text->text == "RANGE yd") ++headers;
            // Lower case "h" marks the made-up holds; the column headings start with a capital
            // "HOLD" and aren't counted.
            if (text->text.starts_with("h")) ++holds;
        }
        EXPECT_EQ(headers, c.groups);
        EXPECT_EQ(holds, c.shown);
    }
    // 20 rows: the second group holds rows 17 … 19 in its first three slots.
    const Sheet sheet = dope_view::layout(rows_card(20), false, window(1168, 910));
    const Table table = table_of(sheet);
    // Row 19 is 17 + 2, so group 1, slot 2. at(0) throws on an empty cell, where [0] would be
    // undefined.
    EXPECT_EQ(table.in_cell(sheet, 1, 2, 1).at(0)->text, "h19");
    EXPECT_TRUE(table.in_cell(sheet, 1, 3, 1).empty());
    EXPECT_TRUE(table.in_cell(sheet, 2, 0, 0).empty());
}

TEST_F(DopeViewTest, TargetZeroAndSubsonicRowsStandOut) {
    // 20 rows leave group 1 with slots 0 to 2 in use. Slots 3 and 5, checked below, therefore have
    // a row in the first group alone.
    api::DopeCard card = rows_card(20);
    card.rows[5].is_target = true;
    card.rows[2].is_zero = true;
    card.rows[5].is_zero = true;  // the target's marks win
    card.rows[18].first_subsonic = true;
    const Sheet sheet = dope_view::layout(card, false, window(1168, 910));
    const float s = sheet.scale;
    const Table table = table_of(sheet);
    const float gw = table.iw / 3;

    // Finds the filled shapes that span exactly y0 to y1, in the order of the marks and across all
    // groups. Fills of another height drop out, and the 0.01 slack absorbs float rounding.
    const auto fills_at = [&](float y0, float y1) {
        std::vector<const Shape*> out;
        for (const auto& mark : sheet.marks) {
            const auto* shape = std::get_if<Shape>(&mark);
            if (shape != nullptr && shape->kind == Shape::Kind::Fill && std::abs(shape->a.y - y0) < 0.01f &&
                std::abs(shape->b.y - y1) < 0.01f)
                out.push_back(shape);
        }
        return out;
    };
    // Top edge of slot j; slot(j + 1) is then its bottom edge.
    const auto slot = [&](std::size_t j) { return table.top + static_cast<float>(j) * table.rh; };

    // Target (slot 5): tint across the group, then the orange bar.
    const auto target = fills_at(slot(5), slot(6));
    // Row 5 is also a zero row and sits in an odd slot, so a count of two proves that the target
    // suppresses both the green bar and the faint band.
    ASSERT_EQ(target.size(), 2u);
    // The order matters: marks are painted in sequence, so the tint must come first for the bar to
    // lie over it.
    EXPECT_EQ(target[0]->colour, theme::rgb(dope_view::kTarget, 46));
    EXPECT_FLOAT_EQ(target[0]->b.x - target[0]->a.x, gw);
    EXPECT_EQ(target[1]->colour, theme::rgb(dope_view::kTarget));
    EXPECT_FLOAT_EQ(target[1]->b.x - target[1]->a.x, 5 * s);
    const Text* target_range = find_text(sheet, "100");
    ASSERT_NE(target_range, nullptr);
    EXPECT_FLOAT_EQ(target_range->size, 22);
    // The target's range is drawn a second time 0.8 to the right, which thickens it. The row above
    // it, "80" and "h4", shows the ordinary sizes and no second copy.
    EXPECT_FLOAT_EQ(target_range->second_copy_dx, 0.8f);
    EXPECT_FLOAT_EQ(find_text(sheet, "h5")->size, 29);
    EXPECT_FLOAT_EQ(find_text(sheet, "h4")->size, 26);
    EXPECT_FLOAT_EQ(find_text(sheet, "80")->size, 20);
    EXPECT_FLOAT_EQ(find_text(sheet, "80")->second_copy_dx, 0);

    // Zero row in an even slot: the green bar alone. An odd slot gets the faint band over its range.
    const auto zero = fills_at(slot(2), slot(3));
    // Row 19 in group 1 shares this slot height, so the count of one also shows that its even slot
    // gets no band.
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0]->colour, theme::rgb(dope_view::kZero));
    const auto odd = fills_at(slot(3), slot(4));
    ASSERT_EQ(odd.size(), 1u);
    EXPECT_EQ(odd[0]->colour, theme::rgb(dope_view::kPrint, 26));
    EXPECT_FLOAT_EQ(odd[0]->b.x - odd[0]->a.x, gw / 2.8f);

    // Row 18 is the first subsonic one and reads 18 * 20 = 360; row 17, just before it, keeps the
    // print colour.
    EXPECT_EQ(find_text(sheet, "360")->colour, theme::rgb(dope_view::kSubsonic));
    EXPECT_EQ(find_text(sheet, "340")->colour, theme::rgb(dope_view::kPrint));
}

TEST_F(DopeViewTest, FooterShowsTheDateOnlyUnderANote) {
    const api::DopeCard card = rows_card(3);
    // The second argument of layout decides whether the date follows the click text.
    const Sheet with_note = dope_view::layout(card, true, window(1168, 910));
    EXPECT_NE(find_text(with_note, "0.1 MIL / click \u00b7 14 Mar 2026"), nullptr);
    const Sheet without = dope_view::layout(card, false, window(1168, 910));
    const Text* right = find_text(without, "0.1 MIL / click");
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(find_text(without, "0.1 MIL / click \u00b7 14 Mar 2026"), nullptr);
    // Right edge 14 s inside the frame; NOTE is clipped short of it.
    EXPECT_NEAR(right->at.x + right->extent.x, without.card.max.x - 18 - 14, 0.01);
    const Text* note = find_text(without, "NOTE");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->clip.has_value());
    // The clip ends 12 before the click text begins, so it depends on that text's measured width
    // and moves when the text gets longer.
    EXPECT_FLOAT_EQ(note->clip->max.x, right->at.x - 12);
}

TEST_F(DopeViewTest, HandwritingIsRedAndDrawnTwice) {
    Sheet sheet;
    // hand adds its text to any sheet, so an empty one without a layout is enough here.
    dope_view::hand(sheet, dope_view::Anchor::Centre, "1.2", ImVec2(100, 50), 56);
    dope_view::hand(sheet, dope_view::Anchor::LeftCentre, "Моя", ImVec2(100, 50), 7);
    const auto written = texts(sheet);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0]->family, platform::Family::Hand);
    EXPECT_EQ(written[0]->colour, theme::rgb(0xB3261E));
    EXPECT_FLOAT_EQ(written[0]->second_copy_dx, 2);
    EXPECT_NEAR(centre(*written[0]).x, 100, 0.01);
    EXPECT_NEAR(centre(*written[0]).y, 50, 0.01);
    // The second copy's shift is 2 at size 56. In plain proportion size 7 would get 0.25, too
    // little to see, but it gets 0.6.
    EXPECT_FLOAT_EQ(written[1]->second_copy_dx, 0.6f);
    EXPECT_FLOAT_EQ(written[1]->at.x, 100);
    EXPECT_GT(written[1]->extent.x, 0);
}

// The glyph boxes a sheet paints, left to right in paint order: each glyph is one quad of four corners.
std::vector<ImRect> glyph_boxes(const Sheet& sheet) {
    // A private draw list, so nothing reaches the screen. It borrows ImGui's shared data and
    // therefore needs the harness's live context.
    ImDrawList list(ImGui::GetDrawListSharedData());
    // ImGui prepares the lists of its own windows at each new frame; this one has to be reset by
    // hand before its first use.
    list._ResetForNewFrame();
    // Text outside the clip rectangle is culled when it is drawn, so the rectangle is far larger
    // than any position used here.
    list.PushClipRect(ImVec2(-10000, -10000), ImVec2(10000, 10000));
    // ImGui asserts that the list's current texture is the font atlas when text is added, so it
    // must be pushed before paint.
    list.PushTextureID(ImGui::GetIO().Fonts->TexID);
    dope_view::paint(list, sheet);
    std::vector<ImRect> boxes;
    // Four vertices make one glyph, and the box is grown to hold all of them.
    for (int i = 0; i + 3 < list.VtxBuffer.Size; i += 4) {
        ImRect box(list.VtxBuffer[i].pos, list.VtxBuffer[i].pos);
        for (int k = 1; k < 4; ++k) box.Add(list.VtxBuffer[i + k].pos);
        boxes.push_back(box);
    }
    return boxes;
}

// Every hold and wind on the card starts with a side letter and a digit: in the hand the two stand apart,
// so "L1.4" never reads as "U.4", in the sizes the card writes them.
TEST_F(DopeViewTest, EverySideLetterStandsApartFromTheDigitAfterIt) {
    for (const float size : {22.0f, 26.0f, 29.0f}) {
        for (const char letter : {'L', 'R', 'U', 'D'}) {
            for (char digit = '0'; digit <= '9'; ++digit) {
                // Braces make a string of these two characters. Parentheses would pick the
                // constructor that takes a count and a character, and 'L' would mean 76 digits.
                const std::string value{letter, digit};
                Sheet sheet;
                dope_view::hand(sheet, dope_view::Anchor::LeftCentre, value, ImVec2(100, 100), size);
                const auto boxes = glyph_boxes(sheet);
                ASSERT_EQ(boxes.size(), 4u) << value << ": two glyphs, drawn twice";
                // Paint order: letter, digit, then the second stroke's letter and digit.
                const float letter_right = std::max(boxes[0].Max.x, boxes[2].Max.x);
                const float digit_left = std::min(boxes[1].Min.x, boxes[3].Min.x);
                // The gap must be at least 5% of the size: 1.1 pixels at 22, 1.45 at 29.
                EXPECT_GE(digit_left - letter_right, 0.05f * size) << value << " at " << size;
            }
        }
    }
}

// Breip has no Cyrillic: a Russian name or note is written by the second handwriting, not the print font.
TEST_F(DopeViewTest, CyrillicIsHandwrittenToo) {
    ImFont* hand = platform::font(platform::Family::Hand, 24);
    ImFont* print = platform::font(platform::Family::Proportional, 24);
    // With one and the same font behind both families, the comparison below would say nothing.
    ASSERT_NE(hand, print);
    for (const ImWchar letter : {ImWchar{0x0416}, ImWchar{0x044F}, ImWchar{0x0431}}) {  // Ж я б
        // The lookup without fallback returns null for a missing glyph; the ordinary one would
        // hand back a substitute and hide the gap.
        const ImFontGlyph* written = hand->FindGlyphNoFallback(letter);
        const ImFontGlyph* printed = print->FindGlyphNoFallback(letter);
        ASSERT_NE(written, nullptr) << letter;
        ASSERT_NE(printed, nullptr) << letter;
        // Compares advance / size of the two fonts, multiplied out, so a difference in font size
        // alone can't make them look different.
        EXPECT_NE(written->AdvanceX * print->FontSize, printed->AdvanceX * hand->FontSize) << letter;
    }
}

// The view inside the application's frame.
class DopeViewAppTest : public ::testing::Test {
  protected:
    // Builds an App on a temporary data folder, points the home at another one and opens the card
    // directly through app_->dope. The view is open as long as that optional has a value.
    void SetUp() override {
        auto opened = Session::open_in(app_dir::Found{scratch_.path(), app_dir::kFromLauncher},
                                       "VeskBallisticTest-dope");
        // If this fails, the test body is skipped but TearDown still runs; old_env_ is empty then,
        // so it restores nothing.
        ASSERT_TRUE(opened.has_value());
        app_ = app::create(std::move(*opened), std::vector<std::string>{"p"}, harness_.shell);
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // nullopt records that a variable was not set, which TearDown must tell from one set
            // to an empty text. This has to happen before the setenv calls below.
            old_env_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("HOME", home_.path().c_str(), 1);
        // The desktop's folder settings of the test's own home, none until a test writes them.
        ::setenv("XDG_CONFIG_HOME", (home_.path() / ".config").c_str(), 1);
        // This size gives scale 1, with the card at 24 from the left and 75 from the top.
        harness_.resize(ImVec2(1168, 910));
        app_->dope = dope_view::open(card_for(api::testing::rifle_308(), 600), "My Load", true);
    }
    void TearDown() override {
        // The App goes first, while the test's own home is still in place; the process's real
        // environment comes back after that.
        app_.reset();
        for (const auto& [name, value] : old_env_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }

    // The window picture the loop would hand over: the panel in black, the card in paper colour.
    platform::Screenshot picture() const {
        platform::Screenshot shot;
        shot.width = 1168;
        shot.height = 910;
        // Four bytes per pixel, 4,251,520 in all, each zero. The size equals the window's, so the
        // card's rectangle lies within the picture; the tests check names and status texts, not
        // pixels.
        shot.rgba.assign(static_cast<std::size_t>(shot.width * shot.height) * 4, 0);
        return shot;
    }

    std::vector<fs::path> downloads() const { return files_in(home_.path() / "Downloads"); }
    static std::vector<fs::path> files_in(const fs::path& folder) {
        std::vector<fs::path> files;
        std::error_code ec;
        // With an error code, a missing folder gives an empty list and no exception. The order of
        // entries is unspecified, so callers check for a single file before they use files[0].
        for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
        return files;
    }

    ::vesk::test::TempDir scratch_;
    ::vesk::test::TempDir home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> old_env_;
    Harness harness_;
    // Declared after the harness, so it is destroyed before the shell that it was given.
    std::unique_ptr<App> app_;
};

TEST_F(DopeViewAppTest, TakesTheWholeWindowAndClosesByButtonOrEscape) {
    harness_.frame(*app_);
    const auto* card = harness_.find("Dope card");
    ASSERT_NE(card, nullptr);
    EXPECT_FLOAT_EQ(card->min.x, 24);
    EXPECT_FLOAT_EQ(card->max.y - card->min.y, 760);
    // The view also keeps the card's rectangle in its state: 24 is half of the 48 left over from
    // 1168 - 1120.
    EXPECT_EQ(app_->dope->card_rect.min.x, 24);
    EXPECT_FALSE(harness_.shows("left column"));
    ASSERT_TRUE(harness_.click(*app_, "\u2715  Close Card"));
    EXPECT_FALSE(app_->dope.has_value());
    // The click closes the view; one more frame is needed to draw the ordinary window in its
    // place.
    harness_.frame(*app_);
    EXPECT_TRUE(harness_.shows("left column"));

    // Opened afresh, since the button has already closed the first view, to try the Escape key.
    app_->dope = dope_view::open(rows_card(3), "My Load", false);
    harness_.frame(*app_);
    harness_.key(*app_, ImGuiKey_Escape);
    EXPECT_FALSE(app_->dope.has_value());
}

// The opaque colours drawn along the edge of a rectangle in the last frame: a button's fill or outline.
std::vector<std::uint32_t> edge_colours(const platform::LabelledItem& item) {
    std::vector<std::uint32_t> found;
    // The draw data stays valid from the last render until the next frame begins, so a frame must
    // have been run first.
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data != nullptr && list < data->CmdListsCount; ++list) {
        for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
            const bool inside = vertex.pos.x >= item.min.x - 1 && vertex.pos.x <= item.max.x + 1 &&
                                vertex.pos.y >= item.min.y - 1 && vertex.pos.y <= item.max.y + 1;
            // Looks at the left and right edges alone; the 1.5 pixels allow for corners that
            // anti-aliasing moves off the exact edge.
            const bool on_edge =
                std::abs(vertex.pos.x - item.min.x) < 1.5f || std::abs(vertex.pos.x - item.max.x) < 1.5f;
            // Anti-aliased shapes have an outer fringe of transparent vertices, whose colour is
            // never seen at full strength.
            if (!inside || !on_edge || (vertex.col & IM_COL32_A_MASK) != IM_COL32_A_MASK) continue;
            const ImU32 c = vertex.col;
            // Repacked as 0xRRGGBB through ImGui's own shifts, whatever its channel order, as
            // contrast_ratio below is given colours in this form. Red B3, green 26, blue 1E become
            // 0xB3261E.
            found.push_back(((c >> IM_COL32_R_SHIFT) & 0xFF) << 16 | ((c >> IM_COL32_G_SHIFT) & 0xFF) << 8 |
                            ((c >> IM_COL32_B_SHIFT) & 0xFF));
        }
    }
    return found;
}

TEST_F(DopeViewAppTest, TheButtonsStandOutFromTheBlackAroundTheCardInEveryTheme) {
    for (const theme::Palette& row : theme::palettes()) {
        SCOPED_TRACE(std::string(row.key));
        theme::set_theme(row.key);
        harness_.frame(*app_);
        for (const char* button : {"Screenshot", "\u2715  Close Card"}) {
            const auto* item = harness_.find(button);
            ASSERT_NE(item, nullptr) << button;
            const auto colours = edge_colours(*item);
            // One edge colour with a ratio of 3 or more against black is enough, since either the
            // fill or the outline can set the button off.
            EXPECT_TRUE(std::ranges::any_of(colours, [](std::uint32_t c) {
                return theme::contrast_ratio(c, 0) >= 3;
            })) << button;
        }
    }
    // The theme is global state, so it is put back for the tests that follow.
    theme::set_theme("ballistic");
}

TEST_F(DopeViewAppTest, ScreenshotSavesTheCardAndSaysSo) {
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    // The click leaves a callback with the shell and marks the view as pending. The picture
    // arrives through that callback, and the next frame shows the outcome.
    ASSERT_EQ(harness_.shell.screenshots.size(), 1u);
    ASSERT_TRUE(app_->dope->pending_picture.has_value());
    // Disabled while the picture is pending: a second click asks for nothing.
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    EXPECT_EQ(harness_.shell.screenshots.size(), 1u);

    // The callback is taken out and the list emptied, so a later count of one means a new request.
    auto sink = std::move(harness_.shell.screenshots.front());
    harness_.shell.screenshots.clear();
    sink(picture());
    harness_.frame(*app_);
    EXPECT_FALSE(app_->dope->pending_picture.has_value());
    const auto files = downloads();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // "My Load" goes into the file name in lower case with a hyphen for the space.
    EXPECT_TRUE(name.starts_with("dope-my-load-")) << name;
    EXPECT_TRUE(name.ends_with(".jpg")) << name;
    ASSERT_TRUE(app_->dope->save_status.has_value());
    const std::string saved = "Saved " + name + " to " + (home_.path() / "Downloads").string();
    EXPECT_EQ(app_->dope->save_status->text, saved);
    EXPECT_TRUE(harness_.shows(saved));
    // While the status shows, the view asks for a timed repaint, so that it can disappear without
    // any input from the user.
    EXPECT_FALSE(harness_.shell.timed_repaints.empty());
    EXPECT_EQ(harness_.shell.timed_repaints.back(), std::chrono::milliseconds(300));

    // The button is back at once; the status goes after 3.5 s.
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    EXPECT_EQ(harness_.shell.screenshots.size(), 1u);
    // ImGui adds DeltaTime to its clock at each new frame, so a single frame of 3.6 s takes the
    // status past its 3.5 s without waiting. The second frame, at normal speed, shows the result.
    ImGui::GetIO().DeltaTime = 3.6f;
    harness_.frame(*app_);
    ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
    harness_.frame(*app_);
    EXPECT_FALSE(app_->dope->save_status.has_value());
    EXPECT_FALSE(harness_.shows(saved));
}

// The desktop names its download folder in user-dirs.dirs, wherever the user moved it: the picture goes
// there, and the status says where.
TEST_F(DopeViewAppTest, ThePictureGoesToTheDesktopsDownloadFolder) {
    fs::create_directories(home_.path() / ".config");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before a frame can read it. $HOME stays literal for the reader to expand, and the folder
    // name has a space in it.
    std::ofstream(home_.path() / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
           "XDG_DOWNLOAD_DIR=\"$HOME/Ablage/Herunter geladen\"\n";
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    ASSERT_EQ(harness_.shell.screenshots.size(), 1u);
    auto sink = std::move(harness_.shell.screenshots.front());
    harness_.shell.screenshots.clear();
    sink(picture());
    harness_.frame(*app_);

    const fs::path folder = home_.path() / "Ablage" / "Herunter geladen";
    const auto files = files_in(folder);
    // Nothing in the test creates this folder, so saving has to make it, parent included.
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(downloads().empty());
    const std::string saved = "Saved " + files[0].filename().string() + " to " + folder.string();
    ASSERT_TRUE(app_->dope->save_status.has_value());
    EXPECT_EQ(app_->dope->save_status->text, saved);
    EXPECT_TRUE(harness_.shows(saved));
}

TEST_F(DopeViewAppTest, ThePictureIsTheCardWithoutTheStatusBox) {
    // A second screenshot while the first one's status box still shows: the box lies over the card's
    // footer, so the frame that is read back must not have it.
    const std::string first = "Saved dope-my-load-2026-03-14-0905.jpg to Downloads";
    // Stamped with ImGui's current time, so the status has its full 3.5 s left and can't vanish by
    // expiry during the test.
    app_->dope->save_status = SaveStatus{first, ImGui::GetTime()};
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.shows(first));
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    ASSERT_EQ(harness_.shell.screenshots.size(), 1u);
    // Hidden at once by the request, and still hidden one frame later, because the picture is
    // pending all that time.
    EXPECT_FALSE(harness_.shows(first));
    harness_.frame(*app_);
    EXPECT_FALSE(harness_.shows(first));

    // Once the picture has come back, the new status shows.
    harness_.shell.screenshots.front()(picture());
    harness_.shell.screenshots.clear();
    harness_.frame(*app_);
    ASSERT_TRUE(app_->dope->save_status.has_value());
    EXPECT_TRUE(app_->dope->save_status->text.starts_with("Saved dope-my-load-"));
    EXPECT_TRUE(harness_.shows(app_->dope->save_status->text));
}

TEST_F(DopeViewAppTest, APictureWithoutTheCardIsReported) {
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    ASSERT_EQ(harness_.shell.screenshots.size(), 1u);
    // An empty picture can't contain the card's rectangle, so the view reports a failure and
    // writes no file.
    harness_.shell.screenshots.front()(platform::Screenshot{});
    harness_.frame(*app_);
    ASSERT_TRUE(app_->dope->save_status.has_value());
    EXPECT_EQ(app_->dope->save_status->text, "Could not save the screenshot: the card was not on screen");
    EXPECT_TRUE(downloads().empty());
}

TEST_F(DopeViewAppTest, APictureAfterClosingIsDropped) {
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    ASSERT_EQ(harness_.shell.screenshots.size(), 1u);
    harness_.key(*app_, ImGuiKey_Escape);
    ASSERT_FALSE(app_->dope.has_value());
    // The callback outlives the view it was made for: calling it after closing must do no harm and
    // leave no file.
    harness_.shell.screenshots.front()(picture());
    harness_.frame(*app_);
    EXPECT_TRUE(downloads().empty());
}

TEST_F(DopeViewAppTest, ARequestDroppedByTheLoopEndsWithAStatus) {
    harness_.frame(*app_);
    ASSERT_TRUE(harness_.click(*app_, "Screenshot"));
    // Destroys the callback without calling it. The next frame must notice this and clear the
    // pending state, or the button would stay disabled for good.
    harness_.shell.screenshots.clear();  // the loop let go of it unanswered
    harness_.frame(*app_);
    ASSERT_TRUE(app_->dope->save_status.has_value());
    EXPECT_TRUE(app_->dope->save_status->text.starts_with("Could not save the screenshot: "));
    EXPECT_FALSE(app_->dope->pending_picture.has_value());
}

}  // namespace
}  // namespace vesk::ui
