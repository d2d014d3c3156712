// The model form with every text typed: the inputs of each tab solved, every unit switched and solved
// again. Parts: choices, the name, weight and diameter, the four air texts, the six shape texts and
// RT/R, then pairs of texts, each pair a BC, reading or Cd row as the choices say.

#include "api/model_form.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    vesk::fuzz::Input input(data, size);
    vesk::fuzz::Choices choices(input.part());
    const DisplayUnits units = vesk::fuzz::units_from(choices);

    ModelDraft draft = ModelDraft::blank(units);
    draft.tab = static_cast<ModelTab>(choices.pick(4));
    draft.bcs_on_g7 = choices.flag();
    draft.nose_kind = static_cast<NoseKind>(choices.pick(3));
    for (std::string* text : {&draft.name_text, &draft.weight_text, &draft.diameter_text, &draft.air_texts[0],
                              &draft.air_texts[1], &draft.air_texts[2], &draft.air_texts[3],
                              &draft.length_text, &draft.nose_length_text, &draft.boat_tail_text,
                              &draft.base_text, &draft.meplat_text, &draft.rt_r_text}) {
        *text = std::string(input.part());
    }
    draft.bc_rows.clear();
    draft.reading_rows.clear();
    for (int row = 0; row < 64; ++row) {
        const std::string_view first = input.part();
        const std::string_view second = input.part();
        if (first.empty() && second.empty()) break;
        const TextRow text{std::string(first), std::string(second)};
        switch (choices.pick(3)) {
            case 0:
                draft.bc_rows.push_back(text);
                break;
            case 1:
                draft.reading_rows.push_back(text);
                break;
            default:
                draft.cd_rows.push_back(text);
                break;
        }
    }

    for (std::size_t tab = 0; tab < 4; ++tab) {
        draft.tab = static_cast<ModelTab>(tab);
        (void)draft.inputs();
        const auto& solved = draft.solve();
        if (solved) (void)result_line(*solved, draft.display_units);
    }
    for (const Quantity q : kAllQuantities) {
        draft.cycle(q);
        (void)draft.solve();
    }
    return 0;
}
