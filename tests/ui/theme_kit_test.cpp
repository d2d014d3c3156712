/*
 * Checks the theme's text fitting and widgets without a real window: the text helpers are called
 * as plain functions with a stub width measure, and the widgets are drawn frame by frame through a
 * headless harness. Each widget test puts a drawing lambda in a shared canvas, runs a frame so
 * that the labels get their rectangles, then clicks or types by label and reads what the widget
 * returned or stored. Language and theme are global, so the fixture sets both before each widget
 * test. Input takes effect only when a later frame is drawn, which is why events, frames and
 * checks must keep their order.
 */
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <set>

#include "api/i18n.h"
#include "harness.h"
#include "ui/platform/context.h"
#include "ui/platform/input_queue.h"
#include "ui/theme.h"

namespace vesk::ui {
namespace {

TEST(FittedText, ShrinksToTheFloorAndBreaksAtBlanks) {
    struct Case {
        float natural, largest, room, size;
    };
    // A text that already fits is not enlarged. The floor of 11 limits shrinking only: 10 x 100 /
    // 300 is about 3.3, yet the answer is the starting 10, not 11. The last case guards the
    // division, since 0 / 0 would give NaN, which equals no expected size.
    for (const Case c : {
             Case{100, 19, 120, 19},  // fits
             Case{200, 19, 100, 11},  // 9.5 is under the floor Case{150, 20, 120, 16},  // 20 x 120 / 150
             Case{300, 10, 100, 10},  // a size under the floor stays
             Case{0, 12, 0, 12},      // nothing to fit
         }) {
        EXPECT_FLOAT_EQ(theme::fitted_size(c.natural, c.largest, c.room), c.size)
            << c.natural << " " << c.room;
    }
    // Width here is the number of bytes, so a Cyrillic letter in UTF-8 counts as two. The first
    // two words take 16 + 1 + 4 = 21 and fit in 30; adding a blank and the 22 bytes of the third
    // makes 44, so it moves to the next line.
    const auto width = [](std::string_view text) { return static_cast<float>(text.size()); };
    EXPECT_EQ(theme::wrapped_lines("плъзнете до попадението", 30, width),
              (std::vector<std::string>{"плъзнете до", "попадението"}));
    EXPECT_EQ(theme::wrapped_lines("drag to hit", 30, width), (std::vector<std::string>{"drag to hit"}));
    // A run of blanks makes one break and no empty line. The 12-wide word stays whole on its own
    // line although the room is 4, unlike broken_at_blanks, which cuts such a word.
    EXPECT_EQ(theme::wrapped_lines("a  verylongword b", 4, width),
              (std::vector<std::string>{"a", "verylongword", "b"}));
    EXPECT_TRUE(theme::wrapped_lines("", 4, width).empty());
}

// A message breaks at its blanks only, never inside a number after its decimal point (the toolkit's own
// wrapping does: "(-459." then "67 degrees Fahrenheit)"), keeps its own line breaks, and cuts only a word
// wider than the whole line.
TEST(FittedText, MessagesBreakAtBlanksNeverInsideANumber) {
    const auto width = [](std::string_view text) { return static_cast<float>(text.size()); };
    const std::string sentence = "Temperature must be above absolute zero (-459.67 degrees Fahrenheit)";
    // The sentence is 68 bytes long, so the widths run from one where the longest word just fits
    // up to ones where nothing has to break.
    for (float room = 11; room <= 80; room += 1) {  // 11: the longest word
        const std::string broken = theme::broken_at_blanks(sentence, room, width);
        EXPECT_NE(broken.find("(-459.67"), std::string::npos) << room << ": " << broken;
        // Turning each line break back into a blank must give the sentence exactly: a break takes
        // the place of one blank, and no character is lost, added or left at a line's end.
        std::string joined = broken;
        std::replace(joined.begin(), joined.end(), '\n', ' ');
        EXPECT_EQ(joined, sentence) << room;
    }
    EXPECT_EQ(theme::broken_at_blanks("one two\nthree", 20, width), "one two\nthree");
    // The empty line between two breaks is kept, as a paragraph gap would be.
    EXPECT_EQ(theme::broken_at_blanks("a\n\nb", 20, width), "a\n\nb");
    // The tail of a cut word ends its line: "ij x" would be just 4 wide, but "x" still starts a
    // new one.
    EXPECT_EQ(theme::broken_at_blanks("abcdefghij x", 4, width), "abcd\nefgh\nij\nx");
    EXPECT_EQ(theme::broken_at_blanks("", 4, width), "");
}

using testing::Harness;

// Draws the caller's widgets in one window of a given width, every frame.
struct Canvas final : platform::Application {
    // The tests' lambdas capture their locals by reference, so no frame may be drawn after those
    // locals have gone out of scope; a test that loops sets a new lambda on each pass.
    std::function<void()> draw;
    float width = 600;
    void logic(platform::Shell&) override {}
    void ui(platform::Shell&) override {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 700));
        // Without padding the content starts at x = 0 and spans the full width, which the exact
        // pixel checks rely on. Begin takes the padding over, so the style is popped straight
        // after it and windows opened inside get the normal one.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("##canvas", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::PopStyleVar();
        if (draw) draw();
        ImGui::End();
    }
};

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Items are looked up by the label they were drawn with, so the language has to be known
        // before the first frame.
        api::set_language("en");
        theme::set_theme("ballistic");
    }
    // The language outlives the fixture; a test that switches it would otherwise affect whichever
    // test runs next.
    void TearDown() override { api::set_language("en"); }

    // Gives -1 for a label that was not drawn, so that a width check fails with a readable value
    // instead of reading through null.
    float width_of(std::string_view label) const {
        const auto* item = harness_.find(label);
        return item == nullptr ? -1 : item->max.x - item->min.x;
    }

    Harness harness_;
    Canvas canvas_;
};

// Follows one field through two edits: a valid number committed with Enter, then letters dropped
// on a click elsewhere. The typed text lives in the context's memory only while the field is being
// edited, so the presence of that entry shows which state the field is in.
TEST_F(KitTest, NumberFieldKeepsTypedTextAndCommitsOnLeaving) {
    double value = 3.5;
    std::optional<double> result;
    std::vector<double> commits;
    canvas_.draw = [&] {
        result = theme::number_field("speed", 2, value, 120);
        // The field returns a value only in the frame that commits one; collecting them shows a
        // commit that comes too early or twice.
        if (result) commits.push_back(*result);
        ImGui::Dummy(ImVec2(10, 10));
        platform::label_item("elsewhere");
    };
    harness_.frame(canvas_);
    ASSERT_TRUE(harness_.click(canvas_, "speed"));
    // Focused: the shown text is kept under the field's key.
    platform::Context* layer = platform::context();
    // Rebuilds the key the field stores its text under: the label hashed with the hash of
    // "number_field" as seed. A change to the field's own key must be made here too.
    const ImGuiID key = ImHashStr("speed", 0, ImHashStr("number_field"));
    ASSERT_NE(layer->memory.get<std::string>(key), nullptr);
    EXPECT_EQ(*layer->memory.get<std::string>(key), "3.50");

    ImGuiIO& io = ImGui::GetIO();
    // Ctrl+A selects the old text so that typing replaces it. Ctrl must be up again before the
    // characters arrive, because the toolkit's text input ignores characters while it is held.
    io.KeyCtrl = true;
    harness_.key(canvas_, ImGuiKey_A);
    io.KeyCtrl = false;
    // A decimal comma is accepted: "4,25" is kept as typed and commits as 4.25.
    io.AddInputCharactersUTF8("4,25");
    harness_.frame(canvas_);
    // A new value from the caller doesn't replace what is being typed.
    value = 9;
    harness_.frame(canvas_);
    EXPECT_EQ(*layer->memory.get<std::string>(key), "4,25");
    EXPECT_TRUE(commits.empty());

    harness_.key(canvas_, ImGuiKey_Enter);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_DOUBLE_EQ(commits[0], 4.25);
    EXPECT_EQ(layer->memory.get<std::string>(key), nullptr);

    // Letters, then a click elsewhere: nothing committed, and the caller's value is shown again.
    commits.clear();
    // The caller's value is still 9 from the step above; setting it back makes the "3.50" at the
    // end come from the caller.
    value = 3.5;
    ASSERT_TRUE(harness_.click(canvas_, "speed"));
    io.KeyCtrl = true;
    harness_.key(canvas_, ImGuiKey_A);
    io.KeyCtrl = false;
    io.AddInputCharactersUTF8("abc");
    harness_.frame(canvas_);
    // An empty spot of the canvas, well away from the 120-wide field, so the click does nothing
    // but take the focus.
    harness_.click_at(canvas_, ImVec2(300, 600));
    EXPECT_TRUE(commits.empty());
    EXPECT_EQ(layer->memory.get<std::string>(key), nullptr);
    ASSERT_TRUE(harness_.click(canvas_, "speed"));
    EXPECT_EQ(*layer->memory.get<std::string>(key), "3.50");
}

TEST_F(KitTest, TwoNumberFieldsKeepTheirTextsApart) {
    canvas_.draw = [&] {
        (void)theme::number_field("a", 1, 1.0, 100);
        (void)theme::number_field("b", 3, 2.0, 100);
    };
    harness_.frame(canvas_);
    ASSERT_TRUE(harness_.click(canvas_, "a"));
    ImGui::GetIO().AddInputCharactersUTF8("7");
    harness_.frame(canvas_);
    platform::Context* layer = platform::context();
    // The click only places the cursor, so the 7 may land anywhere in the old text; the check asks
    // just that it is there.
    const auto* a = layer->memory.get<std::string>(ImHashStr("a", 0, ImHashStr("number_field")));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a->find('7'), std::string::npos);
    // The second field was never focused, so it must have no stored text; an entry here would mean
    // that the two share state.
    EXPECT_EQ(layer->memory.get<std::string>(ImHashStr("b", 0, ImHashStr("number_field"))), nullptr);
}

TEST_F(KitTest, SegmentsShareTheWidthButAreNeverNarrowerThan40) {
    struct Case {
        float width;
        float segment;
    };
    // 300 gives (300 - 12) / 3 = 96. 100 would give 29.3, so the segments are drawn at 40 and
    // together run wider than the canvas.
    for (const Case c : {Case{300, 96}, Case{100, 40}}) {
        canvas_.width = c.width;
        int tab = 0;
        constexpr std::array<std::pair<int, std::string_view>, 3> options{
            {{0, "Rifle"}, {1, "Bullet"}, {2, "Conditions"}}};
        canvas_.draw = [&] { (void)theme::segmented(tab, options); };
        harness_.frames(canvas_, 2);
        EXPECT_FLOAT_EQ(width_of("Bullet"), c.segment) << c.width;
        // segment_width itself returns the plain share, 29.3 in the narrow case; the minimum of 40
        // shows only in the drawn width.
        EXPECT_FLOAT_EQ(theme::segment_width(c.width, 3), (c.width - 12) / 3);
    }
}

// A click on the selected segment reports nothing and leaves the choice alone. A click on another
// writes its key into the caller's variable and returns true for one frame.
TEST_F(KitTest, OnlyAClickOnAnotherSegmentChangesIt) {
    int tab = 0;
    int changes = 0;
    constexpr std::array<std::pair<int, std::string_view>, 3> options{
        {{0, "Rifle"}, {1, "Bullet"}, {2, "Conditions"}}};
    canvas_.draw = [&] {
        if (theme::segmented(tab, options)) ++changes;
    };
    harness_.frame(canvas_);
    ASSERT_TRUE(harness_.click(canvas_, "Rifle"));
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(harness_.click(canvas_, "Conditions"));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tab, 2);
}

// Unlike segments, a rocker reports a click on the half that is already selected. It doesn't store
// the choice either: the caller passes 0 throughout and gets the clicked index back.
TEST_F(KitTest, TheRockerReportsEveryClickedHalf) {
    std::vector<int> clicks;
    canvas_.draw = [&] {
        if (auto i = theme::rocker({"Dial", "Holdover"}, 0)) clicks.push_back(*i);
    };
    harness_.frame(canvas_);
    ASSERT_TRUE(harness_.click(canvas_, "Dial"));
    ASSERT_TRUE(harness_.click(canvas_, "Holdover"));
    EXPECT_EQ(clicks, (std::vector<int>{0, 1}));
}

TEST_F(KitTest, CardsSpanTheWidthAndShowACaptionOnlyWithATitle) {
    float inner = 0;
    canvas_.width = 400;
    canvas_.draw = [&] {
        theme::card("", [&] { inner = ImGui::GetContentRegionAvail().x; });
        theme::card("Rifle", [] { ImGui::TextUnformatted("x"); });
    };
    harness_.frames(canvas_, 2);
    // A card keeps 14 pixels free on each side, so 400 leaves 372 for its content.
    EXPECT_FLOAT_EQ(inner, 400 - 28);
    EXPECT_FALSE(harness_.shows(""));
    ASSERT_TRUE(harness_.shows("Rifle"));
    EXPECT_FLOAT_EQ(width_of("Rifle"), 400);
}

TEST_F(KitTest, FieldsLeaveRoomForTheirSuffixOrUnitButNeverGoUnder60) {
    struct Case {
        float width;
        std::string suffix;
        bool unit;
        float edit;
    };
    // A suffix takes 52 of the width (400 - 52 = 348) and a unit switch 58 (400 - 58 = 342). At 90
    // a suffix would leave 38, so the minimum of 60 applies.
    const Case cases[] = {
        {400, "", false, 400}, {400, "mm", false, 348}, {400, "", true, 342}, {90, "mm", false, 60}};
    for (const auto& c : cases) {
        canvas_.width = c.width;
        std::string text = "12";
        canvas_.draw = [&] {
            if (c.unit) {
                (void)theme::field_switch("Weight", text, "gr", "");
            } else {
                theme::field("Weight", text, c.suffix, "");
            }
        };
        harness_.frames(canvas_, 2);
        EXPECT_FLOAT_EQ(width_of("Weight"), c.edit) << c.suffix << c.unit;
    }
}

TEST_F(KitTest, APairSplitsTheWidthInTwoEqualColumns) {
    canvas_.width = 410;
    std::string a;
    std::string b;
    canvas_.draw = [&] {
        theme::card("", [&] {
            theme::pair([&] { theme::field("Left", a, "", ""); }, [&] { theme::field("Right", b, "", ""); });
        });
    };
    harness_.frames(canvas_, 2);
    const auto* left = harness_.find("Left");
    const auto* right = harness_.find("Right");
    ASSERT_TRUE(left && right);
    EXPECT_FLOAT_EQ(width_of("Left"), width_of("Right"));
    // Both columns lie inside the card's 14-pixel margins: the left one starts at 14, the right
    // one ends at 396.
    EXPECT_FLOAT_EQ(left->min.x, 14);
    EXPECT_FLOAT_EQ(right->max.x, 410 - 14);
    EXPECT_FLOAT_EQ(left->min.y, right->min.y);
}

TEST_F(KitTest, FieldsEditTheCallersText) {
    std::string text;
    canvas_.draw = [&] { theme::field("Name", text, "", "Profile name"); };
    harness_.frame(canvas_);
    // The field writes straight into the caller's string, and a letter of more than one byte must
    // come through whole.
    ASSERT_TRUE(harness_.type(canvas_, "Name", "Ärger 6.5"));
    EXPECT_EQ(text, "Ärger 6.5");
}

TEST_F(KitTest, HeaderContentRunsRightToLeft) {
    canvas_.width = 800;
    canvas_.draw = [&] {
        (void)theme::header("Profiles", "Saved profiles", [] {
            (void)theme::primary("A");
            (void)theme::secondary("B");
        });
    };
    harness_.frames(canvas_, 2);
    const auto* a = harness_.find("A");
    const auto* b = harness_.find("B");
    ASSERT_TRUE(a && b);
    // The button drawn first takes the right edge and the next one goes to its left, so callers
    // list header buttons from the right.
    EXPECT_LT(b->max.x, a->min.x);
    EXPECT_FLOAT_EQ(a->max.x, 800);
    EXPECT_GE(a->max.y - a->min.y, 44);
    ASSERT_TRUE(harness_.shows("logo"));
    EXPECT_FLOAT_EQ(width_of("logo"), 107);
}

TEST_F(KitTest, CapsUpperCasesTheTranslationFully) {
    // One letter becomes two here, which upper-casing character by character could not do.
    EXPECT_EQ(theme::caps("Straße"), "STRASSE");
    api::set_language("ru");
    const std::string translated = api::tr("Credits");
    // Without a Russian text for the word, tr gives the key back and the comparison would say
    // nothing about translations.
    if (translated != "Credits") {
        EXPECT_NE(theme::caps("Credits"), translated);
    }
}

TEST_F(KitTest, TheLogoAndTheHeaderTellTheirCallerOfAClickOnce) {
    int logo_clicks = 0;
    int header_clicks = 0;
    canvas_.draw = [&] {
        // The header draws a logo of its own, so this one gets an ID scope to keep the two apart
        // for the toolkit while both carry the same label.
        ImGui::PushID("alone");
        if (theme::logo(71, 60)) ++logo_clicks;
        ImGui::PopID();
        if (theme::header("Profiles", std::nullopt, {})) ++header_clicks;
    };
    harness_.frame(canvas_);
    EXPECT_EQ(logo_clicks, 0);
    ASSERT_TRUE(harness_.click(canvas_, "logo"));
    // One more frame after the click shows that it isn't reported a second time.
    harness_.frame(canvas_);
    EXPECT_EQ(logo_clicks, 1);
    EXPECT_EQ(header_clicks, 0);
    // The header's logo is drawn after the lone one, so the last item with this label is the
    // header's.
    ASSERT_TRUE(harness_.click_last(canvas_, "logo"));
    harness_.frame(canvas_);
    EXPECT_EQ(logo_clicks, 1);
    EXPECT_EQ(header_clicks, 1);
}

TEST_F(KitTest, ACantonFlagPaintsThirteenStripesAndTheCanton) {
    const api::Language flagged{"xx", "Test", {0xB22234, 0xFFFFFF, 0x00FF00}, false, 0x3C3B6E, 0};
    const api::Language plain{"yy", "Test", {0x000000, 0xFF0000, 0xFFCC00}, false, 0, 0};
    canvas_.draw = [&] {
        ImDrawList& list = *ImGui::GetWindowDrawList();
        // Counts the vertices each flag adds to the window's list. The check compares the two
        // counts, so anything both flags draw alike cancels out. It has to run inside the drawing
        // step, where the window is current.
        const int before = list.VtxBuffer.Size;
        theme::flag(list, {ImVec2(10, 10), ImVec2(36, 28)}, flagged);
        const int canton = list.VtxBuffer.Size - before;
        theme::flag(list, {ImVec2(10, 40), ImVec2(36, 58)}, plain);
        const int stripes = list.VtxBuffer.Size - before - canton;
        // Each filled rectangle is four vertices: 3 stripes + 13 rows + canton, against 3 stripes.
        EXPECT_EQ(canton - stripes, 14 * 4);
    };
    harness_.frame(canvas_);
}

// The colours (alpha ignored) of the vertices a drawing step added to the window's list.
std::set<ImU32> painted_by(const std::function<void()>& step) {
    // Works only while a window is being drawn. The vertices are read by index after the step,
    // because the buffer may move as it grows.
    const ImDrawList& list = *ImGui::GetWindowDrawList();
    const int before = list.VtxBuffer.Size;
    step();
    std::set<ImU32> colours;
    for (int i = before; i < list.VtxBuffer.Size; ++i)
        colours.insert(list.VtxBuffer[i].col | IM_COL32_A_MASK);
    return colours;
}

TEST_F(KitTest, DisabledButtonsTakeTheMutedLookInEveryTheme) {
    for (const theme::Palette& row : theme::palettes()) {
        SCOPED_TRACE(std::string(row.key));
        theme::set_theme(row.key);
        const ImU32 muted = theme::colour(theme::Slot::muted);
        canvas_.draw = [&] {
            for (const bool off : {false, true}) {
                ImGui::BeginDisabled(off);
                const auto primary = painted_by([] { (void)theme::primary("Create"); });
                const auto secondary = painted_by([] { (void)theme::secondary("Cancel"); });
                ImGui::EndDisabled();
                // Checks both ways: the muted colour must appear when the button is disabled and
                // be absent when it is not.
                EXPECT_EQ(primary.contains(muted), off) << "primary, disabled: " << off;
                EXPECT_EQ(secondary.contains(muted), off) << "secondary, disabled: " << off;
            }
        };
        harness_.frame(canvas_);
    }
    // The theme is global as well, so the last one of the loop must not stay set.
    theme::set_theme("ballistic");
}

// Whether the last frame drew a hover text (the toolkit's tooltip window), and whether it showed it (a new
// one is measured in a hidden frame first).
bool tooltip_drawn() {
    // The toolkit keeps a window once it has been made, so finding it is not enough; Active tells
    // whether it was used in the last frame.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    return tip != nullptr && tip->Active;
}
bool tooltip_shown() {
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    // tooltip_drawn comes first because it rules out a null window before Hidden is read.
    return tooltip_drawn() && !tip->Hidden;
}

TEST_F(KitTest, AHoverTextAsksForTheFrameThatShowsItWhenTheDelayEnds) {
    canvas_.draw = [] {
        ImGui::Button("Help", ImVec2(80, 30));
        platform::label_item("Help");
        theme::hover_text("How it works");
    };
    harness_.frame(canvas_);
    // The middle of the 80 x 30 button, which sits at the canvas origin.
    harness_.input.push(platform::input::Move{ImVec2(40, 15)});
    harness_.frame(canvas_);
    harness_.frame(canvas_);
    EXPECT_FALSE(tooltip_drawn());
    // Two frames of 1/60 s rested: the rest of half a second is asked for.
    ASSERT_FALSE(harness_.shell.timed_repaints.empty());
    const auto asked = harness_.shell.timed_repaints.back();
    // The answer may fall at most 20 ms short of the full half second, which leaves room for a
    // 16.7 ms frame already counted.
    EXPECT_GE(asked.count(), 480);
    EXPECT_LE(asked.count(), 500);

    // The frame drawn then measures the text and asks for the one that shows it; no timed frame after it.
    harness_.shell.timed_repaints.clear();
    // Both counters start afresh, so the checks below see only what the shown text itself asks
    // for.
    harness_.shell.repaints = 0;
    ImGuiIO& io = ImGui::GetIO();
    // Moves the toolkit's clock on by just the time that was asked for, in seconds, so no real
    // waiting is needed. If the request were too short, the text would still be missing after this
    // frame.
    io.DeltaTime = static_cast<float>(asked.count()) / 1000.0f;
    harness_.frame(canvas_);
    io.DeltaTime = 1.0f / 60.0f;
    EXPECT_TRUE(tooltip_drawn());
    EXPECT_EQ(harness_.shell.repaints, 1);
    harness_.frame(canvas_);
    EXPECT_TRUE(tooltip_shown());
    EXPECT_EQ(harness_.shell.repaints, 1) << "no more frames once it shows";
    EXPECT_TRUE(harness_.shell.timed_repaints.empty());
}

TEST_F(KitTest, AnEmptyHoverTextDrawsNothing) {
    canvas_.draw = [] {
        ImGui::Button("Set", ImVec2(80, 30));
        theme::hover_text("");
    };
    harness_.frame(canvas_);
    harness_.input.push(platform::input::Move{ImVec2(40, 15)});
    harness_.frame(canvas_);
    ImGuiIO& io = ImGui::GetIO();
    // Each of the two frames lasts a full second, past the half-second delay, so a real text would
    // have been measured and shown by now.
    io.DeltaTime = 1;
    harness_.frames(canvas_, 2);
    io.DeltaTime = 1.0f / 60.0f;
    EXPECT_FALSE(tooltip_drawn());
    EXPECT_TRUE(harness_.shell.timed_repaints.empty()) << "no frame is asked for a text never shown";
}

}  // namespace
}  // namespace vesk::ui
