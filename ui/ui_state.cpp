#include "ui/ui_state.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "api/storage.h"
#include "api/strings.h"

namespace vesk::ui::ui_state {

namespace {

constexpr std::string_view kFoldedKey = "profile_folded";

std::optional<std::string> read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t code = 0;
        if (byte < 0x80) {
            ++i;
            continue;
        } else if ((byte & 0xE0) == 0xC0) {
            length = 2;
            code = byte & 0x1F;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3;
            code = byte & 0x0F;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4;
            code = byte & 0x07;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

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

std::string_view trim(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool profile_folded(const std::filesystem::path& app_folder) {
    const auto text = read_text(app_folder / kFileName);
    if (!text || !valid_utf8(*text)) return false;
    for (std::string_view line : split_lines(*text)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        if (trim(line.substr(0, equals)) == kFoldedKey) return trim(line.substr(equals + 1)) == "true";
    }
    return false;
}

std::expected<void, std::string> write(const std::filesystem::path& app_folder, std::string_view value) {
    const std::filesystem::path file = app_folder / kFileName;
    const std::string old = read_text(file).value_or(std::string());
    std::string text;
    for (std::string_view line : split_lines(old)) {
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && trim(line.substr(0, equals)) == kFoldedKey) continue;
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
