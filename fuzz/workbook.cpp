// The workbook reader on any bytes: every sheet's cells read back through the accessors the other
// readers use.

#include "api/workbook.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "api/storage.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/zip_mutator.h"

VESK_FUZZ_ZIP_MUTATOR()

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::span<const std::uint8_t> bytes(data, size);
    auto book = read_workbook(bytes);
    if (book) {
        for (const SheetData& sheet : book->sheets) {
            (void)book->find(sheet.name);
            for (const ReadCell& cell : sheet.cells) (void)display_text(cell.value);
            // The used range may be large and sparse: walk its corners and first rows only.
            for (std::uint32_t r = 0; r < std::min<std::uint32_t>(sheet.rows, 64); ++r) (void)sheet.row(r);
            if (sheet.rows > 0 && sheet.cols > 0) (void)sheet.at(sheet.rows - 1, sheet.cols - 1);
        }
        (void)book->sheet_names();
    }
    (void)is_shot_log(Bytes(bytes.begin(), bytes.end()));
    return 0;
}
