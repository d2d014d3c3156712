/*
 * Reads and rewrites one key in a text file, opening it afresh on each call. Reader and writer
 * share the same loading, line splitting and key match: the trimmed text before the first '='. The
 * reader takes the first match, while the writer drops each match and appends one new line, so
 * duplicates vanish on the next write.
 */
#include "ui/ui_state.h"

#include <optional>
#include <vector>

#include "api/file_read.h"
#include "api/storage.h"
#include "api/strings.h"

namespace vesk::ui::ui_state {

namespace {

constexpr std::string_view kFoldedKey = "profile_folded";

// The file's text; none when it is missing, no regular file, over the cap or not UTF-8.
std::optional<std::string> read_text(const std::filesystem::path& file) {
    auto text = api::read_capped<std::string>(file, kMaxFileBytes);
    if (!text || !api::is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

// The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b": blank
// lines stay, but a final newline adds no empty line.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

}  // namespace

bool profile_folded(const std::filesystem::path& app_folder) {
    const auto text = read_text(app_folder / kFileName);
    if (!text) return false;
    for (std::string_view line : split_lines(*text)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        // The first line with the key decides, and a value other than exactly "true" after
        // trimming, such as "True", counts as not folded.
        if (api::trim_ascii_ws(line.substr(0, equals)) == kFoldedKey)
            return api::trim_ascii_ws(line.substr(equals + 1)) == "true";
    }
    return false;
}

std::expected<void, std::string> write(const std::filesystem::path& app_folder, std::string_view value) {
    const std::filesystem::path file = app_folder / kFileName;
    const std::string old = read_text(file).value_or(std::string());
    std::string text;
    for (std::string_view line : split_lines(old)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && api::trim_ascii_ws(line.substr(0, equals)) == kFoldedKey)
            continue;
        // Lines without '=' are carried over too; "\r\n" endings become "\n", since the split
        // removed the '\r'.
        text.append(line);
        text += '\n';
    }
    text.append(kFoldedKey);
    text += " = ";
    text.append(value);
    text += '\n';
    auto written = api::write_atomic(file, api::Bytes(text.begin(), text.end()));
    if (!written) {
        const auto& error = written.error();
        return std::unexpected(error.detail.empty() ? error.message() : error.detail);
    }
    return {};
}

}  // namespace vesk::ui::ui_state
