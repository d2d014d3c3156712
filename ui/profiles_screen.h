// The Profiles pop-up: the profiles of the open store with their ticks for Set's list, the profile in use,
// renaming and removing a profile, a new profile and the import section.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/storage.h"
#include "ui/platform/shell.h"

namespace vesk::ui {

struct App;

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
[[nodiscard]] std::vector<api::ProfileId> ticked_rows(const App& app);

/// Carries out one action through the store and the application's operations.
void apply(App& app, const Action& action);

/// Draws the pop-up's content, then carries out the frame's action.
void show(App& app, platform::Shell& shell);

}  // namespace profiles_screen
}  // namespace vesk::ui
