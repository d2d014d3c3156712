// A change log found beside a file: its field list (read from any workbook a save compares) and a new
// row appended below its earlier rows, as every save does.

#include "api/change_log.h"

#include <cstddef>
#include <cstdint>
#include <optional>

#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const Bytes bytes(data, data + size);
    const auto fields = change_log::fields(bytes);
    (void)change_log::diff(fields, {{"Profile name", "Fuzz"}});
    (void)change_log::append(std::optional<Bytes>(bytes), {{"Profile name", "Old", "New"}}, "2024-05-01",
                             "12:00:00", "fuzz");
    return 0;
}
