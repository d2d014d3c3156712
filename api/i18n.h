// Translation lookup, the interface languages and the current language.
//
// English texts are the keys: every fixed text of the screens is written in English and passed through `tr`,
// which answers in the current language, or with the English text itself when no translation exists.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesk::api {

/// One interface language with the flag drawn on the language button. Colours are 0xRRGGBB.
struct Language {
    std::string_view code;                 // two lower-case letters
    std::string_view name;                 // the language's own name
    std::array<std::uint32_t, 3> stripes;  // three equal stripes (or bands when vertical)
    bool vertical = false;                 // stripes run top to bottom, side by side
    std::uint32_t canton = 0;              // 0 = none; else 13 stripes of the first two colours and a canton
    std::uint32_t triangle = 0;            // 0 = none; else a triangle of this colour on the hoist side
};

/// The 14 interface languages, English first.
[[nodiscard]] std::span<const Language> languages();

/// The row for a code (blanks around it ignored, any letter case); English for a code not in the table.
[[nodiscard]] const Language& by_code(std::string_view code);

/// The row for a system locale name such as "de_DE.UTF-8", "pt-BR" or "tr_TR@euro"; English otherwise.
[[nodiscard]] const Language& for_locale(std::string_view locale);

/// The current language's code ("en" until one is set, or when the language lock is unusable).
[[nodiscard]] std::string_view language();

/// Makes the language of `code` current for the whole process; a code not in the table makes English current.
void set_language(std::string_view code);

/// `english` in the current language; the English text itself when there is no translation.
[[nodiscard]] std::string tr(std::string_view english);

/// The English a key shows. A key may carry "##" and a word after its text when one English word has two
/// senses that other languages tell apart ("Set##apply", the button that applies, beside "Set", the
/// screen); only keys of the tables are read that way, any other text is its own English.
[[nodiscard]] std::string_view english_text(std::string_view key);

/// `english` in the language of `code`; the English text itself when there is no translation.
[[nodiscard]] std::string tr_in(std::string_view code, std::string_view english);

/// Translates the template with `tr`, then fills "{0}", "{1}", ... with the arguments in order. Placeholders
/// without an argument stay; arguments without a placeholder are dropped. Arguments are not translated.
[[nodiscard]] std::string tr_args(std::string_view english, std::span<const std::string> args);
[[nodiscard]] std::string tr_args(std::string_view english, std::initializer_list<std::string_view> args);

/// Fills the numbered placeholders of an already translated text (the second step of `tr_args`).
[[nodiscard]] std::string fill_placeholders(std::string text, std::span<const std::string_view> args);

/// Hash that lets a table be searched with a `std::string_view` without building a `std::string`.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

/// One language's table: English text -> translation.
using TranslationTable = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

/// The English keys every table holds, in the order of the tables.
[[nodiscard]] std::span<const std::string_view> english_keys();

/// Reads one table's JSON text: an object whose values are all texts. None when the text is no such object.
[[nodiscard]] std::optional<TranslationTable> parse_table(std::string_view json);

/// The JSON text held in the program for a language other than English; empty for "en" and unknown codes.
[[nodiscard]] std::string_view table_text(std::string_view code);

/// The built table of a language (building the tables on first use); none for "en" and unknown codes.
[[nodiscard]] const TranslationTable* table_for(std::string_view code);

}  // namespace vesk::api
