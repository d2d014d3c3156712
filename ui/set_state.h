// What the Set screen and its modals keep between frames, apart from the form they edit.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/form.h"

namespace vesk::ui {

enum class SetTab : std::uint8_t { Rifle, Bullet, Conditions };
[[nodiscard]] std::string_view label(SetTab tab);

/// What the Set screen and its modals alone keep between frames.
struct SetState {
    SetTab tab = SetTab::Rifle;
    bool profile_folded = false;
    /// The New profile modal is open while set, with the name as typed.
    std::optional<std::string> new_profile_name;
    /// The Save as modal is open while set, with the name as typed.
    std::optional<std::string> save_as_name;
    std::optional<std::string> changed_elsewhere;  // the profile whose save found its file changed meanwhile
    /// Edits kept when the program was ended, made on a version of the file that changed since: one line
    /// each, shown by the question about that change.
    std::vector<std::string> kept_edits;
    /// The zero-conditions modal is open while set, with its fields as typed.
    std::optional<api::ZeroFields> zero_fields;
    /// What the last Set of the zero-conditions modal refused, each shown under its field.
    api::Problems zero_problems;
    bool drag_help_open = false;
    /// The files already told to share their profile's name with another file: each pair is told once.
    std::set<std::string> told_twins;
};

}  // namespace vesk::ui
