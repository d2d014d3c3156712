// The unsaved edits of the Set form kept when the program is told to end (SIGTERM, SIGINT, SIGHUP, a lost
// display) without a question, and given back on the next start: each window keeps its own file, with the
// version of the profile's file its edits were made on, so that a file changed since is asked about rather
// than written over.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/form.h"
#include "api/storage.h"

namespace vesk::ui::recovery {

/// The file in the app folder that holds the kept edits of the first window; the others are
/// "vesk-ballistic-unsaved-2.json" and on.
inline constexpr std::string_view kFileName = "vesk-ballistic-unsaved.json";
/// Added to the name of a kept file that can't be read, which is moved aside so that what it holds can still
/// be recovered by hand.
inline constexpr std::string_view kDamagedSuffix = ".damaged";
/// The most a kept file may hold; a larger one is not read.
inline constexpr std::size_t kMaxBytes = 4u * 1'048'576u;

/// What was on the Set form: its texts and choices, and the stored profile they are edits of (none for a
/// new profile).
struct Kept {
    std::optional<api::ProfileId> id;
    api::ProfileForm form;
    /// The stamp the profile's file had when the form was filled from it: the version the edits were made
    /// on. None for a new profile, a store that keeps no stamps and a file of the earlier version.
    std::optional<api::FileStamp> stamp{};
    /// The form as it was filled from that file, which `form` holds edits of; none for a file of the earlier
    /// version, which kept the edited form alone.
    std::optional<api::ProfileForm> read{};
};

/// The kept edits as the kept file's text, and back; none for a text that is no kept form.
[[nodiscard]] std::string to_text(const Kept& kept);
[[nodiscard]] std::optional<Kept> from_text(std::string_view text);

/// The fields of the table the user changed: where the kept form differs from the form it was read as (the
/// drag model too where only its curve does). Without that form, where it differs from `current`.
[[nodiscard]] std::vector<const api::ProfileField*> edited_fields(const Kept& kept,
                                                                  const api::ProfileForm& current);
/// `current` (a form of the profile as it is now), written in the kept form's units, with the edited
/// fields taken from the kept form: what the user never changed stays as the file has it now.
[[nodiscard]] api::ProfileForm with_edits(const Kept& kept, api::ProfileForm current);
/// One line per edited field: its label (translated) and what the user made of it.
[[nodiscard]] std::vector<std::string> edit_lines(const Kept& kept, const api::ProfileForm& current);

/// The one listed profile that holds the values `read` holds but for its name: where a profile renamed
/// since its edits were kept is now. None when no profile does, or more than one.
[[nodiscard]] std::optional<std::size_t> renamed_to(const api::ProfileForm& read,
                                                    const std::vector<api::ListedProfile>& listed);
/// Whether the profile holds what the form was read as when the edits were made; false without that form.
[[nodiscard]] bool same_as_read(const Kept& kept, const api::Profile& now);

/// Writes the kept edits into `folder` whole (a temporary file renamed over it): into `own`, the file this
/// window kept before, when given; else into a name that no other window's kept file has. The file
/// written, or the error's text.
[[nodiscard]] std::expected<std::filesystem::path, std::string> keep(
    const std::filesystem::path& folder, const Kept& kept,
    const std::optional<std::filesystem::path>& own = std::nullopt);

/// What a start finds in the app folder.
struct Taken {
    /// The edits of the oldest kept file that could be read; the file is removed, so they are offered once.
    std::optional<Kept> kept;
    /// A kept file found before it that can't be read: what is wrong and where the file is now.
    std::optional<std::string> unreadable;
    /// The kept files of other windows left for the next starts.
    std::size_t waiting = 0;
};
[[nodiscard]] Taken take(const std::filesystem::path& folder);

/// The kept files of `folder`, oldest first.
[[nodiscard]] std::vector<std::filesystem::path> kept_files(const std::filesystem::path& folder);

}  // namespace vesk::ui::recovery
