// The layout check the headless matrix and the window program's screenshots share: labelled items must stay
// on the window and must not run into their siblings.
//
// Siblings are items drawn into the same toolkit window or child (the same host). An item that lies wholly
// inside another is nested in it (a turret's tape in the turret, a field in its card) and is no sibling of
// it. Overlaps of up to 4.5 points either way are allowed: loupes sit 4 points over their turrets by design.
// A child is drawn over the window it lies in: the part of a child's item that shows in the child must not
// run into an item of that window either (a control in a child over a reading painted on the window).
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "ui/platform/context.h"

namespace vesk::ui::testing {

inline constexpr float kLayoutSlack = 0.5f;     // rounding of the toolkit's whole-point layout
inline constexpr float kSiblingOverlap = 4.5f;  // overlap allowed between siblings, either way

inline bool contains(ImVec2 min, ImVec2 max, const platform::LabelledItem& item) {
    return item.min.x >= min.x - kLayoutSlack && item.max.x <= max.x + kLayoutSlack &&
           item.min.y >= min.y - kLayoutSlack && item.max.y <= max.y + kLayoutSlack;
}

inline std::string describe(const platform::LabelledItem& item) {
    return fmt::format("\"{}\" ({:.1f}, {:.1f})-({:.1f}, {:.1f})", item.label, item.min.x, item.min.y,
                       item.max.x, item.max.y);
}

/// What is wrong with the items of one frame in a window `display` points large; empty when nothing is.
/// An item must lie on the window and across its host; in a host that doesn't scroll, also up and down
/// (in one that does, an item may be scrolled out of view, but never cut at the sides).
inline std::vector<std::string> layout_faults(const std::vector<platform::LabelledItem>& items,
                                              ImVec2 display) {
    std::vector<std::string> faults;
    for (const auto& item : items) {
        const bool across = item.min.x >= -kLayoutSlack && item.max.x <= display.x + kLayoutSlack;
        const bool down = item.min.y >= -kLayoutSlack && item.max.y <= display.y + kLayoutSlack;
        if (!across || (!item.host.scrolls && !down)) {
            faults.push_back(describe(item) + " leaves the window");
            continue;
        }
        // A pane labelled as a whole is its own host; a text that starts at the host's edge and runs past the
        // other is no such pane.
        const bool whole_pane = std::fabs(item.min.x - item.host.min.x) <= kLayoutSlack &&
                                std::fabs(item.max.x - item.host.max.x) <= kLayoutSlack;
        if (item.host.id == 0 || whole_pane) continue;
        const bool in_host_across =
            item.min.x >= item.host.min.x - kLayoutSlack && item.max.x <= item.host.max.x + kLayoutSlack;
        const bool in_host_down =
            item.min.y >= item.host.min.y - kLayoutSlack && item.max.y <= item.host.max.y + kLayoutSlack;
        if (!in_host_across || (!item.host.scrolls && !in_host_down)) {
            faults.push_back(describe(item) + " is cut by the edge of its pane");
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            const auto& a = items[i];
            const auto& b = items[j];
            if (a.host.id != b.host.id) continue;
            if (contains(a.min, a.max, b) || contains(b.min, b.max, a)) continue;
            const float across = std::min(a.max.x, b.max.x) - std::max(a.min.x, b.min.x);
            const float down = std::min(a.max.y, b.max.y) - std::max(a.min.y, b.min.y);
            if (across > kSiblingOverlap && down > kSiblingOverlap) {
                faults.push_back(describe(a) + " runs into " + describe(b));
            }
        }
    }
    for (const auto& child : items) {
        if (child.host.parent == 0) continue;
        // What of the item the child shows.
        platform::LabelledItem shown = child;
        shown.min = ImVec2(std::max(child.min.x, child.host.min.x), std::max(child.min.y, child.host.min.y));
        shown.max = ImVec2(std::min(child.max.x, child.host.max.x), std::min(child.max.y, child.host.max.y));
        if (shown.max.x - shown.min.x <= kSiblingOverlap || shown.max.y - shown.min.y <= kSiblingOverlap)
            continue;
        for (const auto& under : items) {
            if (under.host.id != child.host.parent) continue;
            if (contains(under.min, under.max, shown) || contains(shown.min, shown.max, under)) continue;
            const float across = std::min(under.max.x, shown.max.x) - std::max(under.min.x, shown.min.x);
            const float down = std::min(under.max.y, shown.max.y) - std::max(under.min.y, shown.min.y);
            if (across > kSiblingOverlap && down > kSiblingOverlap) {
                faults.push_back(describe(child) + " is drawn over " + describe(under));
            }
        }
    }
    return faults;
}

/// Whether the first item whose label starts with `prefix` is wholly on the window, without scrolling.
inline ::testing::AssertionResult in_view(const std::vector<platform::LabelledItem>& items,
                                          std::string_view prefix, ImVec2 display) {
    for (const auto& item : items) {
        if (!item.label.starts_with(prefix)) continue;
        if (item.min.x >= -kLayoutSlack && item.min.y >= -kLayoutSlack &&
            item.max.x <= display.x + kLayoutSlack && item.max.y <= display.y + kLayoutSlack &&
            item.max.y <= item.host.max.y + kLayoutSlack) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << describe(item) << " is out of view in a pane ending at " << item.host.max.y;
    }
    return ::testing::AssertionFailure() << "nothing labelled " << prefix;
}

}  // namespace vesk::ui::testing
