// Typed and stored unit texts: numbers, quantities with unit words, unit names and codes, wind
// directions and clock positions, gauges and diameters, and a typed text carried into other units.
// Parts: choices (the display units and a field), the text.

#include "api/units.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "api/form.h"
#include "fuzz/fuzz_input.h"

namespace {

template <class Unit>
void unit_words(std::string_view text) {
    (void)vesk::api::named<Unit>(text);
    (void)vesk::api::deserialize<Unit>(text);
}

// The writing rules of the measured profile fields, in table order.
std::vector<vesk::api::Shown> measured_rules() {
    std::vector<vesk::api::Shown> rules;
    for (const vesk::api::ProfileField& f : vesk::api::kProfileFields) {
        if (f.kind == vesk::api::Kind::Measured) rules.push_back(f.shown());
    }
    return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());
    const std::string_view text = input.rest();
    const DisplayUnits units = vesk::fuzz::units_from(choices);

    (void)parse(text);
    (void)parse_plain(text);
    for (const Quantity q : kAllQuantities) (void)parse_quantity(text, units, q);
    unit_words<TempUnit>(text);
    unit_words<AltUnit>(text);
    unit_words<LenUnit>(text);
    unit_words<DistUnit>(text);
    unit_words<SpeedUnit>(text);
    unit_words<WindUnit>(text);
    unit_words<PressUnit>(text);
    unit_words<MassUnit>(text);
    unit_words<DiaUnit>(text);
    (void)parse_wind_dir(text);
    (void)parse_clock(text);
    (void)gauge_bore_m(text);
    for (const DiaUnit unit : all_units<DiaUnit>()) {
        if (auto dia = dia_parse(text, unit)) {
            (void)dia_show(unit, *dia);
            (void)dia_others(*dia, unit);
            (void)gauge_for_diameter(*dia);
        }
    }
    (void)to_lower(text);
    (void)trim_ws(text);
    (void)typed_decimals(text);

    static const std::vector<Shown> kShown = measured_rules();
    const Shown& shown = kShown[choices.pick(kShown.size())];
    const DisplayUnits to = vesk::fuzz::units_from(choices);
    std::string converted(text);
    convert_text(converted, shown, units, to);
    std::string cycled(text);
    DisplayUnits at = units;
    for (int i = 0; i < 3; ++i) {
        cycled = cycle_text(cycled, shown, at);
        at = at.cycled(shown.quantity);
    }
    return 0;
}
