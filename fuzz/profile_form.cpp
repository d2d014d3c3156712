// The profile form with every text typed: read back into a profile, carried into other display units
// and diameter units, and its zero conditions on their own. Parts: choices, one text per text field in
// table order, the reticle, the custom model, a gauge, then (Mach, Cd) pairs of a custom curve.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/form.h"
#include "api/sheet.h"
#include "api/units.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());

    ProfileForm form = ProfileForm::blank("Fuzz");
    form.units = vesk::fuzz::units_from(choices);
    for (const ProfileField& f : kProfileFields) {
        if (std::string* text = sheet::field(form, f.label)) *text = std::string(input.part());
    }
    form.twist_right = choices.flag();
    form.scope_units = choices.flag() ? AngleUnit::moa : AngleUnit::mil;
    form.focal_plane = choices.flag() ? FocalPlane::second : FocalPlane::first;
    form.pressure_kind = choices.flag() ? PressureKind::sea_level : PressureKind::station;
    form.zero_pressure_kind = choices.flag() ? PressureKind::sea_level : PressureKind::station;
    form.drag_choice = DragChoice(static_cast<DragChoice::Value>(choices.pick(11)));
    const std::string_view reticle = input.part();
    const std::string_view custom_model = input.part();
    if (choices.flag()) form.reticle = std::string(reticle);
    if (choices.flag()) form.custom_model = std::string(custom_model);
    const std::string_view gauge = input.part();
    for (int i = 0; i < 64; ++i) {
        const auto mach = parse(input.part());
        const auto cd = parse(input.part());
        if (!mach || !cd) break;
        form.custom_points.emplace_back(*mach, *cd);
    }

    auto profile = form.to_profile();
    const ZeroFields zero = form.zero_fields();
    (void)zero.to_atmosphere();
    (void)zero.summary();
    if (profile) (void)zero.apply(*profile);
    (void)form.zero_summary();
    (void)form.diameter_m();
    (void)form.diameter_gauge();
    (void)form.diameter_others();

    form.switch_display(vesk::fuzz::units_from(choices));
    (void)form.to_profile();
    for (int i = 0; i < 4; ++i) form.cycle_diameter_unit();
    form.pick_gauge(gauge);
    (void)form.to_profile();
    return 0;
}
