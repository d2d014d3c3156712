// The Profiles pop-up: the profiles of the open store with their ticks for Set's list, the profile in use,
// renaming and removing a profile, a new profile and the import section.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/storage.h"
#include "ui/platform/shell.h"
#include "ui/screen_ops.h"

namespace vesk::ui {

/// What the Profiles pop-up alone keeps between frames.
struct ProfilesState {
    /// The profile whose name is being edited, with the name as typed.
    std::optional<std::pair<api::ProfileId, std::string>> rename;
    /// The profile whose removal waits for its confirmation.
    std::optional<api::ProfileId> to_remove;
};

namespace profiles_screen {

/// What the user asked for in one frame; carried out after the whole pop-up is drawn (a later request of
/// the same frame replaces an earlier one).
struct Action {
    enum class Kind : std::uint8_t {
        Use,            // id
        Tick,           // id, ticked
        TickAll,        //
        TickInUseOnly,  //
        StartRename,    // id, name
        SaveRename,     //
        AskRemove,      // id
        Remove,         // id
        Cancel,         //
    };
    Kind kind = Kind::Cancel;
    api::ProfileId id;
    bool ticked = false;
    std::string name;
};

/// The file names of the ticked rows: the listed profiles whose file names are ticked, every listed profile
/// when none of them is.
[[nodiscard]] std::vector<api::ProfileId> ticked_rows(const Workspace& work);

/// Carries out one action through the store and the application's operations.
void apply(ProfilesState& state, Workspace& work, ScreenOps& ops, const Action& action);

/// Draws the pop-up's content, then carries out the frame's action.
void show(ProfilesState& state, Workspace& work, ScreenOps& ops, platform::Shell& shell);

}  // namespace profiles_screen
}  // namespace vesk::ui
