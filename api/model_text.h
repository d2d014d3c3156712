#pragma once
// Small text helpers shared by the bullet-model sources: splitting at white space and ASCII letter case.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::api::model_text {

/// The pieces of `text` between runs of white space (Unicode White_Space), none of them empty.
[[nodiscard]] std::vector<std::string_view> split_ws(std::string_view text);

/// Equal byte for byte with ASCII letters compared without regard to case.
[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b);

/// ASCII letters in capitals; every other byte unchanged.
[[nodiscard]] std::string ascii_upper(std::string_view text);

}  // namespace vesk::api::model_text
