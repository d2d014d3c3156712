// How the form says a value's unit, range and label in words, and a solver refusal as one of its own
// sentences: shared by the form and by the profile's error texts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "api/units.h"
#include "engine/error.h"

namespace vesk::api {

/// A powder sensitivity in m/s per kelvin, in velocity unit per temperature degree of `u`.
[[nodiscard]] double sensitivity_from_si(double si, const DisplayUnits& u);
/// The form's unit of `q` as the words of a sentence: "inches", "feet per second".
[[nodiscard]] std::string_view unit_words(Quantity q, const DisplayUnits& u);
/// A powder sensitivity's unit in words: "feet per second per degree Fahrenheit".
[[nodiscard]] std::string sensitivity_words(const DisplayUnits& u);
/// A range of the solver in the form's unit of `q`: "0.0004 to 393.7008 inches".
[[nodiscard]] std::string range_text(Quantity q, const DisplayUnits& u, double lo_si, double hi_si);
/// Absolute zero in the form's temperature unit: "-459.67 degrees Fahrenheit".
[[nodiscard]] std::string absolute_zero_text(const DisplayUnits& u);
/// The form's label of a value the solver checks, named by the solver's dotted key.
[[nodiscard]] std::string_view solver_field_label(std::string_view field);

/// A solver refusal of an input said as the form says its own problems: the field's label, its unit in
/// words ("inches", not "in") and the range allowed where there is one, never the solver's own key. None
/// for a refusal that is not about an input.
[[nodiscard]] std::optional<std::string> solver_sentence(const engine::SolverError& e, const DisplayUnits& u);

}  // namespace vesk::api
