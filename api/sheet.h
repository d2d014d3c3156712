#pragma once
// The profile workbook, the stored form of a profile: sheet "Profile" with one row per field of the profile
// field table ("Field", "Value", "Unit", "Section"), and sheet "Drag curve" for a custom drag curve.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/form.h"
#include "api/profile.h"
#include "api/units.h"
#include "api/workbook.h"

namespace vesk::api::sheet {

// ----- row-by-row access to a form, by the labels of kProfileFields -----

/// A field's text as the workbook and the shot log show it: the form's text, the word of a choice
/// ("Right", "MOA", "SFP", "Sea level", "G7"), or "" for no reticle or custom model. The label must match
/// exactly (letter case and blanks included); any other text gives "".
[[nodiscard]] std::string get(const ProfileForm& form, std::string_view label);

/// The form's own text behind a field, for replacing it: the 32 fields that hold a text, except "Reticle" and
/// "Custom model". Null for those two, the six choices and any other label. Exact label match.
[[nodiscard]] std::string* field(ProfileForm& form, std::string_view label);

/// One problem per field whose text holds U+FFFD, the mark the window's text fields leave for a character
/// they can't hold (emoji and every other character beyond U+FFFF), in table order: "Profile name holds
/// characters that can't be kept …". A profile is never saved with the mark in place of what was typed.
[[nodiscard]] std::vector<std::string> lost_characters(const ProfileForm& form);

/// Whether a text holds U+FFFD, the mark of a character that was lost on the way in.
[[nodiscard]] bool holds_lost_character(std::string_view text);

/// The problem of a field or name holding U+FFFD, naming it: "{label} holds characters that can't be kept
/// …".
[[nodiscard]] std::string lost_character_problem(std::string_view label);

/// The unit labels a measured field may take, in unit order: Distance gives "yd", "m", "ft".
[[nodiscard]] std::span<const std::string_view> unit_labels(Quantity quantity);

/// The forty (column header, value) pairs of a form, in table order: "Sight height (in)",
/// "Profile target distance (yd)", "Drag model" …; units are the form's own.
[[nodiscard]] std::vector<std::pair<std::string, std::string>> log_columns(const ProfileForm& form);

// ----- the workbook -----

/// The workbook of a profile with every value shown in `units`, or "spreadsheet: {}" with the writer's
/// failure. Does not validate the profile; its callers do.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_profile(const Profile& profile,
                                                                                  const DisplayUnits& units);

/// Reads a profile workbook into a form (in the first units, measured texts keeping their unit words), or
/// the problems found, in the order found: "not a spreadsheet: {}", "row 12: Twist direction must be one of
/// Right, Left", …; the first ten, then "…and {} more" for the others. A sheet over the caps of a profile
/// workbook (`ReadLimits::profile`) gives "sheet \"{}\" is too large: {}" alone.
[[nodiscard]] std::expected<ProfileForm, std::vector<std::string>> read_form(
    std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<ProfileForm, std::vector<std::string>> read_form(std::string_view bytes);

/// One read cell as text: whole numbers in digits, other numbers with up to 9 decimals, texts trimmed,
/// "Yes"/"No", "" for an empty cell, and the reader's own text of a date or an error value.
[[nodiscard]] std::string cell_text(const CellValue& cell);

/// The bullet diameter as the workbook shows it: its text and the unit that text is in.
struct DiameterCell {
    std::string text;
    DiaUnit unit = DiaUnit::in;
    friend bool operator==(const DiameterCell&, const DiameterCell&) = default;
};

/// The form's diameter shown in `unit`; a diameter that is no gauge is shown in inches instead, and a text
/// that doesn't read as a diameter is given unchanged.
[[nodiscard]] DiameterCell diameter_cell(const ProfileForm& form, DiaUnit unit);

}  // namespace vesk::api::sheet
