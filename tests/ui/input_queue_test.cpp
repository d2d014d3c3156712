// The input queue alone: which events share a frame and what each frame hands the toolkit.
#include "ui/platform/input_queue.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <string>
#include <vector>

namespace vesk::ui::platform {
namespace {

// Checks how queued input is split into frames by running the queue against a bare ImGuiIO, with
// no window and no ImGui frame. A test pushes a burst of events, then takes it apart one frame at
// a time through the fixture, which applies the next share and returns a snapshot of the result.
// Button, key and modifier state carries over from one share to the next, so the order of the
// calls matters and a test may set that state by hand before the first one.
constexpr int kCtrl = 224;  // the key array indices the window loop uses (SDL scancodes)
constexpr int kShift = 225;
constexpr int kA = 4;
constexpr int kComma = 54;
constexpr int kEnter = 40;

const Modifiers kNone{};
// The first flag is Ctrl and the second Shift; the tests below read them back as KeyCtrl and
// KeyShift.
const Modifiers kWithCtrl{true, false, false, false};
const Modifiers kWithShift{false, true, false, false};

// What the toolkit's state holds after one frame's share.
struct Seen {
    ImVec2 pos;
    bool left = false;
    bool ctrl = false;
    bool shift = false;
    bool a = false;
    std::string typed;
    float wheel = 0;
    // What apply returned, as opposed to what it wrote into the ImGuiIO: wheel notches one by one,
    // where the wheel field above holds their sum, and the settings shortcut flag.
    FrameInput got;
};

class InputQueueTest : public ::testing::Test {
  protected:
    // Applies one frame's share to a toolkit state that goes on from the last frame, as the toolkit's does
    // (the wheel and the typed characters last one frame).
    Seen next() {
        // No ImGui frame runs here to clear these, so they are emptied before apply; otherwise the
        // last frame's wheel and text would be counted again.
        io_.MouseWheel = 0;
        io_.MouseWheelH = 0;
        io_.InputQueueCharacters.resize(0);
        Seen seen;
        seen.got = queue_.apply(io_);
        seen.pos = io_.MousePos;
        seen.left = io_.MouseDown[0];
        seen.ctrl = io_.KeyCtrl;
        seen.shift = io_.KeyShift;
        seen.a = io_.KeysDown[kA];
        // The narrowing cast keeps ASCII intact, which is all these tests type.
        for (const ImWchar c : io_.InputQueueCharacters) seen.typed += static_cast<char>(c);
        seen.wheel = io_.MouseWheel;
        return seen;
    }
    // The number of frames until the queue is empty.
    int frames_to_empty() {
        int n = 0;
        // Ends only if every call to apply takes at least one event off a queue that is not empty.
        while (!queue_.empty()) {
            (void)next();
            ++n;
        }
        return n;
    }

    ImGuiIO io_;
    InputQueue queue_;
};

TEST_F(InputQueueTest, AMoveAPressAndARelease_ThreeFrames_ThePressAtTheNewPosition) {
    // Starting elsewhere makes the move a real change, so the press has to wait one frame for it.
    io_.MousePos = ImVec2(10, 10);
    queue_.push(input::Move{ImVec2(200, 120)});
    queue_.push(input::Button{0, true});
    queue_.push(input::Button{0, false});
    Seen f1 = next();
    EXPECT_EQ(f1.pos.x, 200);
    EXPECT_EQ(f1.pos.y, 120);
    EXPECT_FALSE(f1.left);
    Seen f2 = next();
    EXPECT_TRUE(f2.left);
    EXPECT_EQ(f2.pos.x, 200);
    Seen f3 = next();
    EXPECT_FALSE(f3.left);
    EXPECT_TRUE(queue_.empty());
}

TEST_F(InputQueueTest, ADoubleClickIsTwoPressesInFramesOfTheirOwn) {
    io_.MousePos = ImVec2(50, 50);
    for (int i = 0; i < 2; ++i) {
        queue_.push(input::Move{ImVec2(50, 50)});  // each button event brings its own position
        queue_.push(input::Button{0, true});
        queue_.push(input::Move{ImVec2(50, 50)});
        queue_.push(input::Button{0, false});
    }
    std::vector<bool> down;
    while (!queue_.empty()) down.push_back(next().left);
    // The moves go to where the pointer already is and cost no frame, so eight events make four
    // frames: down, up, down, up.
    EXPECT_EQ(down, (std::vector<bool>{true, false, true, false}));
}

TEST_F(InputQueueTest, MovesOfOneFrameMergeIntoTheLast) {
    queue_.push(input::Move{ImVec2(1, 1)});
    queue_.push(input::Move{ImVec2(2, 2)});
    queue_.push(input::Move{ImVec2(3, 4)});
    const Seen f = next();
    EXPECT_EQ(f.pos.x, 3);
    EXPECT_EQ(f.pos.y, 4);
    EXPECT_TRUE(queue_.empty());
}

TEST_F(InputQueueTest, CtrlAInOneBurstReachesTheToolkitWithCtrlHeld) {
    queue_.push(input::Key{kCtrl, true, kWithCtrl});
    queue_.push(input::Key{kA, true, kWithCtrl});
    queue_.push(input::Key{kA, false, kWithCtrl});
    queue_.push(input::Key{kCtrl, false, kNone});
    const Seen f1 = next();
    // Ctrl goes down before A and may share its frame. The release of A needs the next frame, or
    // the press would never be seen, and the release of Ctrl needs a third.
    EXPECT_TRUE(f1.a);
    EXPECT_TRUE(f1.ctrl);
    const Seen f2 = next();
    EXPECT_FALSE(f2.a);
    EXPECT_TRUE(f2.ctrl) << "the release of A keeps the modifiers it was let go with";
    const Seen f3 = next();
    EXPECT_FALSE(f3.ctrl);
    EXPECT_FALSE(io_.KeysDown[kCtrl]);
    EXPECT_TRUE(queue_.empty());
}

TEST_F(InputQueueTest, AKeyPressedBeforeAModifierIsNotSeenWithIt) {
    queue_.push(input::Key{kA, true, kNone});
    queue_.push(input::Key{kShift, true, kWithShift});
    const Seen f1 = next();
    // Had Shift joined this frame, the toolkit would have read the key as Shift+A.
    EXPECT_TRUE(f1.a);
    EXPECT_FALSE(f1.shift);
    const Seen f2 = next();
    EXPECT_TRUE(f2.shift);
}

TEST_F(InputQueueTest, TypedTextKeepsItsOrderWithTheKeys) {
    // "ab" then Enter: the text reaches the toolkit before the Enter that follows it.
    queue_.push(input::Key{kA, true, kNone});
    queue_.push(input::Text{"a"});
    queue_.push(input::Key{kA, false, kNone});
    queue_.push(input::Text{"b"});
    queue_.push(input::Text{"c"});
    queue_.push(input::Key{kEnter, true, kNone});
    std::string typed;
    bool enter_after_text = false;
    while (!queue_.empty()) {
        const Seen f = next();
        typed += f.typed;
        // The frame's text is added first, so text arriving in the same frame as Enter counts as
        // before it. Enter is never released, so the last frame decides the flag.
        if (io_.KeysDown[kEnter]) enter_after_text = typed == "abc";
    }
    EXPECT_EQ(typed, "abc");
    EXPECT_TRUE(enter_after_text);
}

TEST_F(InputQueueTest, AKeyRepeatAndAMoveToWhereThePointerIsChangeNothing) {
    io_.MousePos = ImVec2(5, 5);
    // With A already down, the queued press is a repeat.
    io_.KeysDown[kA] = true;
    queue_.push(input::Key{kA, true, kNone});
    queue_.push(input::Move{ImVec2(5, 5)});
    queue_.push(input::Button{0, true});
    const Seen f = next();
    EXPECT_TRUE(f.left) << "nothing before the press needed a frame";
    EXPECT_TRUE(queue_.empty());
}

TEST_F(InputQueueTest, WheelStepsBelongToTheFrameTheyArriveIn) {
    io_.MousePos = ImVec2(0, 0);
    queue_.push(input::Wheel{-1});
    queue_.push(input::Wheel{-1});
    queue_.push(input::Wheel{0, 1});  // sideways only: no step
    queue_.push(input::Move{ImVec2(300, 300)});
    queue_.push(input::Wheel{1});
    const Seen f1 = next();
    // The three wheel events share a frame: two steps of -1 sum to -2, and the sideways one shows
    // up only in MouseWheelH.
    EXPECT_EQ(f1.got.wheel_steps, (std::vector<float>{-1, -1}));
    EXPECT_EQ(f1.wheel, -2);
    EXPECT_EQ(io_.MouseWheelH, 1);
    // The move waits because the earlier notches belong to the old position, and the notch after
    // it waits in turn until the new position has had a frame.
    const Seen f2 = next();
    EXPECT_TRUE(f2.got.wheel_steps.empty());
    EXPECT_EQ(f2.pos.x, 300);
    const Seen f3 = next();
    EXPECT_EQ(f3.got.wheel_steps, (std::vector<float>{1}));
    EXPECT_TRUE(queue_.empty());
    // A frame taken from the empty queue must not hand out the last notch again.
    EXPECT_TRUE(next().got.wheel_steps.empty());
}

TEST_F(InputQueueTest, CtrlWheelZoomsWithCtrlHeldAndTheReleaseWaits) {
    queue_.push(input::Key{kCtrl, true, kWithCtrl});
    queue_.push(input::Wheel{1});
    queue_.push(input::Key{kCtrl, false, kNone});
    const Seen f1 = next();
    EXPECT_TRUE(f1.ctrl);
    EXPECT_EQ(f1.got.wheel_steps, (std::vector<float>{1}));
    // Ctrl let go in the wheel's own frame would turn the zoom into a plain scroll.
    EXPECT_FALSE(next().ctrl);
}

TEST_F(InputQueueTest, CtrlClickPressesWithCtrlHeld) {
    queue_.push(input::Key{kCtrl, true, kWithCtrl});
    queue_.push(input::Button{0, true});
    queue_.push(input::Button{0, false});
    queue_.push(input::Key{kCtrl, false, kNone});
    const Seen f1 = next();
    EXPECT_TRUE(f1.ctrl && f1.left);
    const Seen f2 = next();
    // The button's release still carries Ctrl, whose own release comes a frame later.
    EXPECT_TRUE(f2.ctrl && !f2.left);
    EXPECT_FALSE(next().ctrl);
}

TEST_F(InputQueueTest, LeavingTheWindowDropsThePointerUnlessAButtonIsHeld) {
    io_.MousePos = ImVec2(40, 40);
    queue_.push(input::Button{0, true});
    queue_.push(input::Leave{});
    (void)next();
    (void)next();
    EXPECT_EQ(io_.MousePos.x, 40) << "a drag goes on outside";
    queue_.push(input::Button{0, false});
    queue_.push(input::Leave{});
    (void)next();
    const Seen f = next();
    // ImGui's convention for a mouse that is not available is a position of -FLT_MAX.
    EXPECT_EQ(f.pos.x, -FLT_MAX) << "no position";
}

TEST_F(InputQueueTest, TheSettingsShortcutCountsInTheFrameOfItsKeyAlone) {
    queue_.push(input::Key{kCtrl, true, kWithCtrl});
    // The fourth value marks this key press as the settings shortcut.
    queue_.push(input::Key{kComma, true, kWithCtrl, true});
    queue_.push(input::Key{kComma, false, kWithCtrl});
    EXPECT_TRUE(next().got.settings_shortcut);
    EXPECT_FALSE(next().got.settings_shortcut);
}

TEST_F(InputQueueTest, FocusChangesTakeAFrameOfTheirOwn) {
    queue_.push(input::Key{kA, true, kNone});
    queue_.push(input::Focus{false});
    queue_.push(input::Key{kA, false, kNone});
    // The press and release of A alone would take two frames; the focus change between them shares
    // with neither and adds the third.
    EXPECT_EQ(frames_to_empty(), 3);
}

TEST_F(InputQueueTest, WithoutEventsTheToolkitStateIsLeftAlone) {
    io_.MousePos = ImVec2(7, 8);
    io_.MouseDown[1] = true;
    io_.KeyShift = true;
    // The queue is empty, so apply must leave alone the button and modifier set by hand above.
    const Seen f = next();
    EXPECT_EQ(f.pos.x, 7);
    EXPECT_TRUE(io_.MouseDown[1]);
    EXPECT_TRUE(f.shift);
    EXPECT_TRUE(f.got.wheel_steps.empty());
}

}  // namespace
}  // namespace vesk::ui::platform
