// The bullet-list search box: any typed text, and the shape form filled from what it finds.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "api/bullet_list.h"
#include "api/model_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vesk::api;
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    const auto found = search(query, 20);
    (void)search_in(bullet_list_text(), query, 3);
    if (!found.empty()) {
        ModelDraft draft = ModelDraft::blank(DisplayUnits{});
        draft.find_text = std::string(query);
        draft.apply_bullet(found.front());
        (void)found.front().detail();
        (void)draft.solve();
    }
    return 0;
}
