#pragma once
// Small text helpers shared by the bullet-model sources: splitting at white space, lines and commas.

#include <string>
#include <string_view>
#include <vector>

namespace vesk::api::model_text {

/// The pieces of `text` between runs of white space (Unicode White_Space), none of them empty.
[[nodiscard]] std::vector<std::string_view> split_ws(std::string_view text);

/// The lines of a text split at line feeds, a carriage return before a line feed dropped, no empty piece
/// after a final line feed.
[[nodiscard]] std::vector<std::string_view> lines_of(std::string_view text);

/// The fields of a line split at every comma (no quoting).
[[nodiscard]] std::vector<std::string_view> split_at_commas(std::string_view line);

}  // namespace vesk::api::model_text
