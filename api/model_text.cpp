/*
 * Cuts text into views without copying, so the caller's text must outlive the pieces; empty text
 * gives no pieces or lines, but one empty field.
 */
#include "api/model_text.h"

#include <cstddef>
#include <cstdint>

#include "api/strings.h"

namespace vesk::api::model_text {

std::vector<std::string_view> split_ws(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t n = white_space_length(text, i); n > 0) {
            // False at leading white space and within a run, where `start` has caught up with `i`;
            // this keeps empty pieces out.
            if (i > start) pieces.push_back(text.substr(start, i - start));
            i += n;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool last = end == std::string_view::npos;
        if (last) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Only a return before a line feed goes: "a\r\nb\r" gives "a" and "b\r".
        if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::vector<std::string_view> split_at_commas(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) {
            // The rest is a field even when empty: "a,,b," gives "a", "", "b" and "".
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
}

}  // namespace vesk::api::model_text
