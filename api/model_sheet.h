#pragma once
// The bullet-model workbook, the stored form of a model: sheet "Bullet model" with one labelled row per input
// value ("Field", "Value", "Unit"), a data sheet of the tabular inputs ("BCs", "Readings" or "Cd curve") and
// the solved curve for reference. Reading never takes the stored curve: it rebuilds the inputs from the rows
// and solves them again, so a workbook edited by hand gives a consistent model or the list of what is wrong.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/bullet_model.h"
#include "api/units.h"
#include "api/workbook.h"

namespace vesk::api::model_sheet {

/// `file_name_for` of the name with ".model.xlsx" in place of ".xlsx": "My Load" gives my-load.model.xlsx.
[[nodiscard]] std::string model_file_name(std::string_view name);

/// The workbook of a solved model with its values in `units`, or "spreadsheet: {}" with the writer's failure.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> write_model(const BulletModel& model,
                                                                                const DisplayUnits& units);

/// The model a workbook holds, solved anew, or the problems found, in the order found: "not a spreadsheet:
/// {}", "no sheet named \"Bullet model\"", "sheet \"Bullet model\" is too large: {}", "\"Made from\" must be
/// one of …", "row {}: {} \"{}\" in \"{}\" isn't readable", or the solver's messages; at most ten, then "…and
/// {} more". Read within the caps of `ReadLimits::profile`.
[[nodiscard]] std::expected<BulletModel, ModelMessages> read_model(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<BulletModel, ModelMessages> read_model(std::string_view bytes);

/// A spreadsheet-writer failure as "spreadsheet: {}".
using api::xerr;

/// Writes the labelled rows of "Bullet model", one row per call, from the sheet's second row on.
class Rows {
  public:
    Rows(SheetPlan& sheet, const DisplayUnits& units) : sheet_(sheet), units_(units) {}

    /// Label and value as texts; an empty value leaves the Value cell empty; no Unit cell.
    void text(std::string_view label, std::string_view value);
    /// Label, the value rounded to `decimals` as a number (no cell when not finite) and the unit text.
    void plain(std::string_view label, int decimals, std::string_view unit, double value);
    /// A list of `options` on this row's Value cell, then as `text`.
    void choice(std::string_view label, std::string_view value, std::span<const std::string_view> options);
    /// The SI value in the display unit of `quantity`, rounded, with that unit's label and a list of the
    /// quantity's unit labels on the Unit cell.
    void measured(std::string_view label, Quantity quantity, int decimals, double si);

    /// The sheet row the next call writes (0 = the header row).
    [[nodiscard]] std::uint32_t row() const { return row_; }

  private:
    SheetPlan& sheet_;
    DisplayUnits units_;
    std::uint32_t row_ = 1;
};

/// A value rounded to `decimals` the way the workbook stores it: the number its `num` text reads back as; a
/// value that is not finite stays as it is.
[[nodiscard]] double rounded(double value, int decimals);

}  // namespace vesk::api::model_sheet
