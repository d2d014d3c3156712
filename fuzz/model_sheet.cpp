// A bullet-model workbook as the model library reads it, and the model form opened on what it gave.

#include "api/model_sheet.h"

#include <cstddef>
#include <cstdint>

#include "api/model_form.h"
#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    auto model = model_sheet::read_model(std::span<const std::uint8_t>(data, size));
    if (model) {
        const DisplayUnits units;
        (void)model->summary();
        (void)result_line(*model, units);
        (void)ModelDraft::from_model(*model, units).inputs();
    }
    return 0;
}
