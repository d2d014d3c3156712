// Text pasted into the model form's Cd box, taken as (Mach, Cd) rows and solved.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/model_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ModelDraft draft = ModelDraft::blank(DisplayUnits{});
    draft.name_text = "Pasted";
    draft.tab = ModelTab::CdCurve;
    draft.paste_text = std::string(text);
    if (draft.take_paste(text) > 0) {
        auto& solved = draft.solve();
        if (solved) (void)result_line(*solved, draft.display_units);
    }
    return 0;
}
