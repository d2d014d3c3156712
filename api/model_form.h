#pragma once
// The model form: one bullet model as editable texts in the user's display units, exactly as typed, so that
// half-typed values survive between frames. It makes the model inputs of the chosen tab, solves them (keeping
// the last result, since the pop-up draws it every frame), rewrites its texts when a unit is switched, takes
// pasted Mach-Cd columns and fills the shape from the built-in bullet list.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/bullet_list.h"
#include "api/bullet_model.h"
#include "api/units.h"

namespace vesk::api {

/// The kind of input the form makes, in the order of the "Made from" selector.
enum class ModelTab : std::uint8_t { BandedBc, Chronograph, CdCurve, Shape };

/// "Banded BC", "Chronograph", "Cd curve", "Bullet shape".
[[nodiscard]] std::string_view tab_label(ModelTab tab);

/// A row of two texts: [BC, velocity], [distance, velocity] or [Mach, Cd].
using TextRow = std::array<std::string, 2>;

/// Whether both texts of a row are empty after trimming white space.
[[nodiscard]] bool blank(const TextRow& row);

/// The result of the last solve: the model, or the messages to show.
using SolveResult = std::expected<BulletModel, ModelMessages>;

/// The inputs a cached result was made from.
struct SolveCache {
    std::string name_text;
    ModelInputs inputs;
    SolveResult result;
};

struct ModelDraft {
    std::string name_text;
    ModelTab tab = ModelTab::BandedBc;
    bool bcs_on_g7 = true;      ///< Banded BC and Chronograph: the BCs are on G7 when set, on G1 when clear
    std::string weight_text;    ///< Weight unit
    std::string diameter_text;  ///< Length unit (not the bullet-diameter unit)
    std::vector<TextRow> bc_rows;
    std::array<std::string, 4> air_texts;  ///< temperature, station pressure, humidity in %, altitude
    std::vector<TextRow> reading_rows;
    std::vector<TextRow> cd_rows;
    std::string length_text;  ///< the shape texts, in the Length unit
    std::string nose_length_text;
    std::string boat_tail_text;
    std::string base_text;
    std::string meplat_text;
    NoseKind nose_kind = NoseKind::Tangent;
    std::string rt_r_text;
    DisplayUnits display_units;  ///< changed only by `cycle`
    std::string find_text;
    std::vector<std::string> messages;
    std::optional<std::string> editing_name;  ///< the library name of the model being edited
    std::optional<std::string> paste_text;    ///< the paste box's content while it is open
    std::optional<std::string> filled_from;   ///< title of the bullet-list entry the shape came from
    std::optional<SolveCache> solve_cache;

    /// A new form: weight and diameter from the Set form when given and positive, standard air, one blank BC
    /// row, two blank readings, a tangent ogive, the Banded BC tab on G7.
    [[nodiscard]] static ModelDraft blank(const DisplayUnits& units,
                                          std::optional<double> weight_kg = std::nullopt,
                                          std::optional<double> diameter_m = std::nullopt);

    /// A form holding a model, with `editing_name` set to its name.
    [[nodiscard]] static ModelDraft from_model(const BulletModel& model, const DisplayUnits& units);

    /// The four air texts of an air: temperature, pressure, humidity in %, altitude.
    [[nodiscard]] static std::array<std::string, 4> air_text(const ModelAir& air, const DisplayUnits& units);

    /// The model inputs of the current tab, SI units; texts that can't be read become NaN except where a
    /// default stands in (altitude 0, shape mass 0, boat tail 0, base = diameter, meplat 0).
    [[nodiscard]] ModelInputs inputs() const;

    /// The solved model or its messages; solves only when the name text or the inputs changed since the last
    /// call.
    const SolveResult& solve();

    /// Switches the unit of a quantity to the next one, rewriting the texts of that quantity that can be
    /// read.
    void cycle(Quantity quantity);

    /// Reads (Mach, Cd) rows from pasted text; when any were read they replace the Cd rows. Gives the count.
    std::size_t take_paste(std::string_view text);

    /// Fills the shape texts from a bullet-list entry and turns to the Bullet shape tab.
    void apply_bullet(const Bullet& bullet);

    /// "G7" when the BCs are on G7, else "G1".
    [[nodiscard]] std::string_view reference() const;
};

/// One line under a solved model: "Form factor on G7: 0.84 above 2800 fps, rising to 0.88 at 1600 fps.", …
[[nodiscard]] std::string result_line(const BulletModel& model, const DisplayUnits& units);

/// Linear interpolation in points sorted by x, held at the ends; NaN for no points.
[[nodiscard]] double lerp(std::span<const std::pair<double, double>> points, double x);
[[nodiscard]] double lerp(std::span<const engine::MachCd> points, double x);

}  // namespace vesk::api
