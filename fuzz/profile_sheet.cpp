// A profile workbook as a store reads it (parse_profile of an .xlsx name: the form, then the profile),
// and the form's texts as the shot log takes them.

#include <cstddef>
#include <cstdint>

#include "api/form.h"
#include "api/sheet.h"
#include "api/storage.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const Bytes bytes(data, data + size);
    (void)parse_profile(ProfileId("fuzz.xlsx"), bytes);

    auto form = sheet::read_form(std::span<const std::uint8_t>(bytes));
    if (form) {
        (void)sheet::log_columns(*form);
        for (const auto& field : kProfileFields) (void)sheet::get(*form, field.label);
        (void)sheet::diameter_cell(*form, form->units.diameter);
    }
    return 0;
}
