// Checks of the translation tables held in the program, one pass per language.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "api/i18n.h"
#include "api/units.h"

namespace vesk::api {
namespace {

// Whole-text UTF-8 check: shortest forms only, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = 0;
        char32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        const bool overlong_or_surrogate = extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF));
        if (overlong_or_surrogate || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        i += extra + 1;
    }
    return true;
}

// The numbered placeholders "{0}", "{1}", ... of a text, with how often each occurs.
std::map<std::string, int> placeholders(std::string_view s) {
    std::map<std::string, int> found;
    for (std::size_t at = s.find('{'); at != std::string_view::npos; at = s.find('{', at + 1)) {
        std::size_t end = at + 1;
        while (end < s.size() && s[end] >= '0' && s[end] <= '9') ++end;
        if (end > at + 1 && end < s.size() && s[end] == '}') ++found[std::string(s.substr(at, end - at + 1))];
    }
    return found;
}

// Top-level keys in the order written, duplicates kept (the reader itself keeps only the last).
std::vector<std::string> written_keys(std::string_view json) {
    std::vector<std::string> keys;
    nlohmann::json::parser_callback_t note = [&](int depth, nlohmann::json::parse_event_t event,
                                                 nlohmann::json& value) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1)
            keys.push_back(value.get<std::string>());
        return true;
    };
    const auto doc = nlohmann::json::parse(json.begin(), json.end(), note, /*allow_exceptions=*/false);
    (void)doc;
    return keys;
}

const std::vector<std::string_view> kTranslated{"de", "fr", "es", "pt", "it", "nl", "pl",
                                                "cs", "hu", "ru", "tr", "ro", "bg"};

TEST(TranslationKeys, OneListOfUniqueValidKeys) {
    ASSERT_FALSE(valid_utf8("\xC3") || valid_utf8("\xED\xA0\x80") || valid_utf8("\xC0\xAF"));
    const auto keys = english_keys();
    EXPECT_EQ(keys.size(), 548u);
    const std::set<std::string_view> unique(keys.begin(), keys.end());
    EXPECT_EQ(unique.size(), keys.size());
    for (auto key : keys) {
        EXPECT_FALSE(key.empty());
        EXPECT_TRUE(valid_utf8(key)) << key;
        EXPECT_EQ(key.find('\n'), std::string_view::npos) << key;
    }
}

TEST(TranslationTables, EveryTableHoldsEveryKeyWithItsPlaceholders) {
    const auto keys = english_keys();
    const std::set<std::string> expected(keys.begin(), keys.end());
    for (auto code : kTranslated) {
        SCOPED_TRACE(std::string(code));
        const std::string_view text = table_text(code);
        ASSERT_FALSE(text.empty());
        ASSERT_TRUE(valid_utf8(text));

        // The program's own reader accepts it, and the built table is the same.
        const auto table = parse_table(text);
        ASSERT_TRUE(table.has_value());
        const TranslationTable* built = table_for(code);
        ASSERT_NE(built, nullptr);
        EXPECT_EQ(*built, *table);

        EXPECT_EQ(table->size(), 548u);
        const auto written = written_keys(text);
        EXPECT_EQ(written.size(), table->size()) << "a key is written twice";

        std::set<std::string> got;
        for (const auto& [key, value] : *table) got.insert(key);
        std::vector<std::string> missing, extra;
        std::ranges::set_difference(expected, got, std::back_inserter(missing));
        std::ranges::set_difference(got, expected, std::back_inserter(extra));
        EXPECT_TRUE(missing.empty()) << missing.size()
                                     << " missing, first: " << (missing.empty() ? "" : missing[0]);
        EXPECT_TRUE(extra.empty()) << extra.size() << " not keys, first: " << (extra.empty() ? "" : extra[0]);

        for (const auto& [key, value] : *table) {
            EXPECT_FALSE(value.empty()) << key;
            EXPECT_TRUE(valid_utf8(value)) << key;
            EXPECT_EQ(placeholders(value), placeholders(key)) << key << " -> " << value;
            EXPECT_EQ(value.find('\n'), std::string::npos) << key;
        }
    }
}

TEST(TranslationTables, TrAnswersInEachLanguage) {
    // Texts that no language leaves in English.
    const std::vector<std::string_view> samples{"Cancel",         "Windage",         "Muzzle velocity",
                                                "Not saved: {0}", "Twist direction", "Save as"};
    for (auto code : kTranslated) {
        SCOPED_TRACE(std::string(code));
        set_language(code);
        const TranslationTable* table = table_for(code);
        ASSERT_NE(table, nullptr);
        for (auto key : samples) {
            const std::string text = tr(key);
            EXPECT_NE(text, key);
            EXPECT_EQ(text, table->at(std::string(key)));
        }
        EXPECT_EQ(tr("Couldn't read my-load.xlsx: no such file"), "Couldn't read my-load.xlsx: no such file");
    }
    set_language("en");
    EXPECT_EQ(tr("Cancel"), "Cancel");
}

TEST(TranslationTables, ClickTextsKeepTheirNumbersFirst) {
    // The click texts start with the count, so "12 clicks up" reads the same way round in every language.
    for (auto code : kTranslated) {
        EXPECT_EQ(tr_in(code, "0 clicks").rfind("0", 0), 0u) << code;
        EXPECT_EQ(tr_in(code, "1 click {0}").rfind("1", 0), 0u) << code;
    }
}

// Counted phrases: a number filled in next to a counted noun. A table holds one text per key, so the wording
// must read right for every count the callers pass; a noun that inflects with the count may not stand next to
// it.

// The counts tried, as the callers write them (`num` and `fmt::format`: a full stop before decimals).
const std::vector<std::string_view> kCounts{"0",  "1",  "2",  "3",  "4",   "5",
                                            "11", "21", "22", "25", "101", "1.5"};

// Every key with a counted noun next to a number other than the click texts (those are tried through
// `clicks_text`), with the arguments its callers pass: "#" stands for the count.
struct Counted {
    std::string_view key;
    std::vector<std::string_view> args;
    bool fractions;  // the count can have decimals
    int least;       // the smallest count the callers pass
};
const std::vector<Counted> kCounted{
    {"{0} clicks", {"#"}, true, 0},
    {"{0} profiles", {"#"}, false, 0},
    {"{0} profiles (starter profiles, not saved); Set lists the ticked ones ({1}). Click a name to load it "
     "on Set.",
     {"#", "#"},
     false,
     0},
    {"{0} profiles in your drive folder; Set lists the ticked ones ({1}). Click a name to load it on Set.",
     {"#", "#"},
     false,
     0},
    {"Measured drag curve from the profile file ({0} points).", {"#"}, false, 0},
    // The wind direction comes from fmt_deg: whole degrees from 1 to 360.
    {"Wind {0} {1} from {2} degrees. Drag the point to change it.", {"7.5", "m/s", "#"}, false, 1},
    {"…and {0} more", {"#"}, false, 1},
};

std::string with_count(std::string_view pattern, std::string_view count) {
    std::string out;
    for (char c : pattern) {
        if (c == '#') {
            out += count;
        } else {
            out += c;
        }
    }
    return out;
}

// The translation of a counted key filled with `count`, as the screens fill it.
std::string counted_text(std::string_view code, const Counted& phrase, std::string_view count) {
    std::vector<std::string> args;
    for (auto a : phrase.args) args.push_back(with_count(a, count));
    const std::vector<std::string_view> views(args.begin(), args.end());
    return fill_placeholders(tr_in(code, phrase.key), views);
}

bool is_fraction(std::string_view count) {
    return count.find('.') != std::string_view::npos;
}
long whole(std::string_view count) {
    return std::strtol(std::string(count).c_str(), nullptr, 10);
}

// Classes of counts, as the grammars below tell them apart.
enum : unsigned { kOne = 1, kFew = 2, kMany = 4, kFraction = 8 };

unsigned one_or_other(std::string_view n) {
    return n == "1" ? kOne : kMany;
}
// French: 0, 1 and everything below 2 take the singular.
unsigned french(std::string_view n) {
    return std::strtod(std::string(n).c_str(), nullptr) < 2 ? kOne : kMany;
}
// Russian: 1, 21, 31 … (not 11) one; 2–4, 22–24 … (not 12–14) few; other whole numbers many.
unsigned russian(std::string_view n) {
    if (is_fraction(n)) return kFraction;
    const long i = whole(n);
    if (i % 10 == 1 && i % 100 != 11) return kOne;
    if (i % 10 >= 2 && i % 10 <= 4 && (i % 100 < 12 || i % 100 > 14)) return kFew;
    return kMany;
}
// Polish: only 1 is one; 2–4, 22–24 … (not 12–14) few; 0, 5–21, 25 … many.
unsigned polish(std::string_view n) {
    if (is_fraction(n)) return kFraction;
    const long i = whole(n);
    if (i == 1) return kOne;
    if (i % 10 >= 2 && i % 10 <= 4 && (i % 100 < 12 || i % 100 > 14)) return kFew;
    return kMany;
}
// Czech: 1 one; 2–4 few; 0 and 5 upwards many (22 kliků).
unsigned czech(std::string_view n) {
    if (is_fraction(n)) return kFraction;
    const long i = whole(n);
    return i == 1 ? kOne : (i >= 2 && i <= 4 ? kFew : kMany);
}
// Romanian: 1 one; 0, 2–19, 101–119 … and decimals few; 20–100, 120 … many, which needs "de" before the noun.
unsigned romanian(std::string_view n) {
    if (is_fraction(n)) return kFew;
    const long i = whole(n);
    if (i == 1) return kOne;
    return (i == 0 || (i % 100 >= 1 && i % 100 <= 19)) ? kFew : kMany;
}

// A form of a counted noun and the classes of counts it goes with, when it stands right after the number (or
// right before it).
struct Form {
    std::string_view word;
    unsigned fits;
    bool before = false;
};
struct Grammar {
    std::string_view code;
    unsigned (*classify)(std::string_view);
    std::vector<Form> forms;
};
const std::vector<Grammar> kGrammars{
    {"de",
     one_or_other,
     {{"Klick", kOne},
      {"Klicks", kMany},
      {"Profil", kOne},
      {"Profile", kMany},
      {"Punkt", kOne},
      {"Punkte", kMany}}},
    {"fr",
     french,
     {{"clic", kOne},
      {"clics", kMany},
      {"profil", kOne},
      {"profils", kMany},
      {"point", kOne},
      {"points", kMany},
      {"degré", kOne},
      {"degrés", kMany}}},
    {"es",
     one_or_other,
     {{"clic", kOne},
      {"clics", kMany},
      {"perfil", kOne},
      {"perfiles", kMany},
      {"punto", kOne},
      {"puntos", kMany},
      {"grado", kOne},
      {"grados", kMany}}},
    {"pt",
     one_or_other,
     {{"clique", kOne},
      {"cliques", kMany},
      {"perfil", kOne},
      {"perfis", kMany},
      {"ponto", kOne},
      {"pontos", kMany},
      {"grau", kOne},
      {"graus", kMany}}},
    // "click" stays as it is in Italian; "altri 1" is wrong before a single one.
    {"it",
     one_or_other,
     {{"profilo", kOne},
      {"profili", kMany},
      {"punto", kOne},
      {"punti", kMany},
      {"grado", kOne},
      {"gradi", kMany},
      {"altri", kMany, true}}},
    {"nl",
     one_or_other,
     {{"klik", kOne},
      {"klikken", kMany},
      {"profiel", kOne},
      {"profielen", kMany},
      {"punt", kOne},
      {"punten", kMany},
      {"graad", kOne},
      {"graden", kMany}}},
    // Degrees follow the preposition "z" (genitive): z 1 stopnia, z 2 stopni, z 1,5 stopnia.
    {"pl",
     polish,
     {{"kliknięcie", kOne},
      {"kliknięcia", kFew | kFraction},
      {"kliknięć", kMany},
      {"profil", kOne},
      {"profile", kFew},
      {"profili", kMany},
      {"punkt", kOne},
      {"punkty", kFew},
      {"punktów", kMany},
      {"punktu", kFraction},
      {"stopnia", kOne | kFraction},
      {"stopni", kFew | kMany}}},
    // Degrees follow "od" (genitive): od 1 stupně, od 2 stupňů.
    {"cs",
     czech,
     {{"klik", kOne},
      {"kliky", kFew},
      {"kliků", kMany},
      {"kliku", kFraction},
      {"profil", kOne},
      {"profily", kFew},
      {"profilů", kMany},
      {"bod", kOne},
      {"body", kFew},
      {"bodů", kMany},
      {"bodu", kFraction},
      {"stupně", kOne | kFraction},
      {"stupňů", kFew | kMany},
      {"dalších", kMany | kFraction, true}}},
    // A noun after a number stays singular in Hungarian and Turkish.
    {"hu", one_or_other, {}},
    // Degrees follow "с" (genitive): с 1 градуса, с 21 градуса, с 2 градусов.
    {"ru",
     russian,
     {{"клик", kOne},
      {"клика", kFew | kFraction},
      {"кликов", kMany},
      {"профиль", kOne},
      {"профиля", kFew | kFraction},
      {"профилей", kMany},
      {"точка", kOne},
      {"точки", kFew | kFraction},
      {"точек", kMany},
      {"градуса", kOne | kFraction},
      {"градусов", kFew | kMany}}},
    {"tr", one_or_other, {}},
    // Only many-class counts need "de" first, so no form may follow them directly.
    {"ro",
     romanian,
     {{"clic", kOne},
      {"clicuri", kFew},
      {"profil", kOne},
      {"profiluri", kFew},
      {"punct", kOne},
      {"puncte", kFew},
      {"grad", kOne},
      {"grade", kFew}}},
    // Bulgarian counts every number but 1 with the count form (2 клика, 21 клика, 1,5 клика).
    {"bg",
     one_or_other,
     {{"клик", kOne},
      {"клика", kMany},
      {"профил", kOne},
      {"профила", kMany},
      {"точка", kOne},
      {"точки", kMany},
      {"градус", kOne},
      {"градуса", kMany}}},
};

// The words right before and right after each place where `count` stands on its own in `text`.
std::vector<std::pair<std::string, std::string>> words_around(std::string_view text, std::string_view count) {
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto ends_word = [](char c) {
        return c == ' ' || std::string_view(",.;:()!?\"").find(c) != std::string_view::npos;
    };
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t at = text.find(count); at != std::string_view::npos; at = text.find(count, at + 1)) {
        const std::size_t end = at + count.size();
        const bool joined_before =
            at > 0 && (digit(text[at - 1]) || text[at - 1] == '.' || text[at - 1] == ',');
        const bool joined_after =
            end < text.size() && (digit(text[end]) || ((text[end] == '.' || text[end] == ',') &&
                                                       end + 1 < text.size() && digit(text[end + 1])));
        if (joined_before || joined_after) continue;
        std::string before, after;
        if (at >= 2 && text[at - 1] == ' ') {
            std::size_t from = at - 1;
            while (from > 0 && !ends_word(text[from - 1])) --from;
            before = std::string(text.substr(from, at - 1 - from));
        }
        if (end + 1 < text.size() && text[end] == ' ') {
            std::size_t to = end + 1;
            while (to < text.size() && !ends_word(text[to])) ++to;
            after = std::string(text.substr(end + 1, to - end - 1));
        }
        found.emplace_back(before, after);
    }
    return found;
}

// A noun form next to the count that does not go with it, or empty.
std::string disagreement(const Grammar& g, std::string_view text, std::string_view count) {
    const unsigned cls = g.classify(count);
    for (const auto& [before, after] : words_around(text, count)) {
        for (const auto& form : g.forms) {
            if ((form.before ? before : after) == form.word && (form.fits & cls) == 0)
                return std::string(form.word);
        }
    }
    return {};
}

TEST(CountedPhrases, EveryLanguageAgreesWithEveryCount) {
    ASSERT_EQ(kGrammars.size(), kTranslated.size());
    ASSERT_TRUE(words_around("Profile: 1.", "1").size() == 1 && words_around("1.5 kl.", "1").empty());
    // The checker itself sees the slip the Russian table once had.
    ASSERT_EQ(disagreement(kGrammars[9], "3 кликов вверх", "3"), "кликов");
    const std::vector<std::int64_t> clicks{0, 1, 2, 3, 4, 5, 11, 21, 22, 25, 101};
    for (const auto& g : kGrammars) {
        SCOPED_TRACE(std::string(g.code));
        set_language(g.code);
        for (std::int64_t n : clicks) {
            const std::string count = std::to_string(n);
            for (const std::string& text : {clicks_text(n, "up", "down"), clicks_text(-n, "high", "low")}) {
                EXPECT_EQ(disagreement(g, text, count), "") << text;
            }
        }
        for (const auto& phrase : kCounted) {
            for (auto count : kCounts) {
                if ((is_fraction(count) && !phrase.fractions) ||
                    (!is_fraction(count) && whole(count) < phrase.least)) {
                    continue;
                }
                const std::string text = counted_text(g.code, phrase, count);
                EXPECT_EQ(disagreement(g, text, count), "") << text;
            }
        }
    }
    set_language("en");
}

TEST(CountedPhrases, SlavicAndRomanianTextsForEveryCount) {
    // The click texts in full; "#" stands for the count.
    struct Clicks {
        std::string_view code, zero, one_up, one_down, more_up, more_down;
    };
    const std::vector<Clicks> clicks{
        {"ru", "0 кликов", "1 клик вверх", "1 клик вниз", "# кл. вверх", "# кл. вниз"},
        {"pl", "0 kliknięć", "1 kliknięcie w górę", "1 kliknięcie w dół", "# kl. w górę", "# kl. w dół"},
        {"cs", "0 kliků", "1 klik nahoru", "1 klik dolů", "# kl. nahoru", "# kl. dolů"},
        {"bg", "0 клика", "1 клик нагоре", "1 клик надолу", "# клика нагоре", "# клика надолу"},
        {"ro", "0 clicuri", "1 clic sus", "1 clic jos", "# cl. sus", "# cl. jos"},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(std::string(c.code));
        set_language(c.code);
        EXPECT_EQ(clicks_text(0, "up", "down"), c.zero);
        EXPECT_EQ(clicks_text(1, "up", "down"), c.one_up);
        EXPECT_EQ(clicks_text(-1, "up", "down"), c.one_down);
        for (std::int64_t n : {2, 3, 4, 5, 11, 21, 22, 25, 101}) {
            EXPECT_EQ(clicks_text(n, "up", "down"), with_count(c.more_up, std::to_string(n)));
            EXPECT_EQ(clicks_text(-n, "up", "down"), with_count(c.more_down, std::to_string(n)));
        }
        EXPECT_EQ(clicks_text(std::numeric_limits<std::int64_t>::min(), "up", "down"),
                  with_count(c.more_down, "9223372036854775808"));
    }
    set_language("en");

    // The other counted phrases; `whole` false when only the start of a long text is given.
    struct Text {
        std::string_view code, key, want;
        bool whole = true;
    };
    const std::string_view starter = kCounted[2].key, drive = kCounted[3].key, points = kCounted[4].key,
                           degrees = kCounted[5].key;
    const std::vector<Text> texts{
        {"ru", "{0} clicks", "# кл."},
        {"ru", "{0} profiles", "Профилей: #"},
        {"ru", starter, "Профилей: # (стартовые, не сохранены); экран «Настройка» показывает отмеченные (#).",
         false},
        {"ru", drive, "Профилей в папке на диске: #; экран «Настройка» показывает отмеченные (#).", false},
        {"ru", points, "Измеренная кривая сопротивления из файла профиля (точек: #)."},
        {"ru", degrees, "Ветер 7.5 m/s с #°. Перетащите точку, чтобы изменить."},
        {"ru", "…and {0} more", "…и ещё #"},
        {"pl", "{0} clicks", "# kl."},
        {"pl", "{0} profiles", "Profile: #"},
        {"pl", starter, "Profile: # (startowe, niezapisane); ekran „Ustaw” wyświetla zaznaczone (#).", false},
        {"pl", drive, "Profile w folderze na dysku: #; ekran „Ustaw” wyświetla zaznaczone (#).", false},
        {"pl", points, "Zmierzona krzywa oporu z pliku profilu (liczba punktów: #)."},
        {"pl", degrees, "Wiatr 7.5 m/s z #°. Przeciągnij punkt, aby go zmienić."},
        {"pl", "…and {0} more", "…i # więcej"},
        {"cs", "{0} clicks", "# kl."},
        {"cs", "{0} profiles", "Profily: #"},
        {"cs", starter, "Profily: # (výchozí, neuložené); obrazovka „Nastavit“ uvádí zaškrtnuté (#).", false},
        {"cs", drive, "Profily ve složce na disku: #; obrazovka „Nastavit“ uvádí zaškrtnuté (#).", false},
        {"cs", points, "Změřená křivka odporu ze souboru profilu (bodů: #)."},
        {"cs", degrees, "Vítr 7.5 m/s od #°. Přetažením bodu ho změníte."},
        {"cs", "…and {0} more", "…a další: #"},
        {"bg", "{0} clicks", "# кл."},
        {"bg", "{0} profiles", "Профили: #"},
        {"bg", starter, "Профили: # (начални, незапазени); екранът „Настройки“ показва отметнатите (#).",
         false},
        {"bg", drive, "Профили в папката на диска: #; екранът „Настройки“ показва отметнатите (#).", false},
        {"bg", points, "Измерена крива на съпротивление от файла на профила (точки: #)."},
        {"bg", degrees, "Вятър 7.5 m/s от #°. Плъзнете точката, за да го промените."},
        {"bg", "…and {0} more", "…и още #"},
        {"ro", "{0} clicks", "# cl."},
        {"ro", "{0} profiles", "Profiluri: #"},
        {"ro", points, "Curbă de rezistență măsurată din fișierul profilului (puncte: #)."},
        {"ro", degrees, "Vânt 7.5 m/s dinspre #°. Trageți punctul pentru a-l schimba."},
    };
    for (const auto& t : texts) {
        const auto phrase = std::ranges::find(kCounted, t.key, &Counted::key);
        ASSERT_NE(phrase, kCounted.end()) << t.key;
        for (auto count : kCounts) {
            if ((is_fraction(count) && !phrase->fractions) ||
                (!is_fraction(count) && whole(count) < phrase->least)) {
                continue;
            }
            const std::string text = counted_text(t.code, *phrase, count);
            const std::string want = with_count(t.want, count);
            if (t.whole) {
                EXPECT_EQ(text, want) << t.code << " " << count;
            } else {
                EXPECT_EQ(text.substr(0, want.size()), want) << t.code << " " << count;
            }
        }
    }
}

TEST(TranslationTables, TermsNameTheRightThing) {
    // Texts that once named the wrong thing or read wrongly: the muzzle itself for a device fitted to it, a
    // fall for the bullet's drop, "tick" for untick, a low flight for a low hit, a hint without its verb.
    struct Case {
        std::string_view code, key, want;
    };
    const std::vector<Case> cases{
        {"fr", "Muzzle device", "Dispositif de bouche"},
        {"ro", "Muzzle device", "Accesoriu de gura țevii"},
        {"de", "Drop", "Geschossabfall"},
        {"nl", "Drop", "Kogelval"},
        {"de", "Untick all but the profile in use (Set always lists at least one)",
         "Bei allen außer dem verwendeten Profil das Häkchen entfernen („Einstellen“ listet immer mindestens "
         "eins)"},
        {"tr", "low", "düşük"},
        {"pl", "drag to hit", "przeciągnij do trafienia"},
        {"pt", "Renamed to {0}.", "Nome alterado para {0}."},
        {"it", "Using {0}.", "In uso: {0}."},
        {"de", "WIND SPEED", "WINDGESCHW."},
        {"fr", "WIND SPEED", "VIT. VENT"},
        {"ru", "WIND SPEED", "СКОР. ВЕТРА"},
        {"ru", "Truing lines Shoot up with what really happened, when a shot on the solution misses.",
         "Калибровка приводит экран «Стрельба» в соответствие с реальностью, когда выстрел по решению уходит "
         "мимо."},
    };
    for (const auto& c : cases) EXPECT_EQ(tr_in(c.code, c.key), c.want) << c.code << ": " << c.key;
}

TEST(TranslationTables, TheWindSpeedIsNotTheWindage) {
    // "WIND" titles the windage turret's reading, and the tables say "side" for it; the Shooting View's
    // strip of the wind's speed needs words of its own.
    for (auto code : kTranslated) {
        EXPECT_NE(tr_in(code, "WIND SPEED"), tr_in(code, "WIND")) << code;
        EXPECT_NE(tr_in(code, "WIND SPEED"), "WIND SPEED") << code;
    }
}

TEST(TranslationTables, SentencesNameScreensAsTheirTabsDo) {
    // Every sentence that sends the user to a screen uses that screen's own name from the same table, whole
    // and uninflected ("w Ustaw" and "в Настройке" read as a verb and a common noun). Where the names are
    // verbs or the grammar would inflect them, they stand in quotation marks; a name in parentheses is set
    // apart already.
    const std::map<std::string_view, std::pair<std::string_view, std::string_view>> quoted{
        {"de", {"„", "“"}}, {"nl", {"\"", "\""}}, {"it", {"\"", "\""}},
        {"pl", {"„", "”"}}, {"cs", {"„", "“"}},   {"ru", {"«", "»"}},
        {"bg", {"„", "“"}}, {"hu", {"", " lap"}},  // Hungarian says "the Set tab" and inflects "lap"
    };
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> sentences{
        {"Finish it on Set and press Save profile: the problems are listed there.", {"Set"}},
        {"Finish it on Set: the problems are listed there.", {"Set"}},
        {"Load on Set", {"Set"}},
        {"Opens Set with every field empty. Fill in the rifle, bullet and conditions.", {"Set"}},
        {"Saves Set's values as a new profile. The one you started from is not changed.", {"Set"}},
        {"Show this profile in Set's list", {"Set"}},
        {"The weather where you zeroed this rifle. Set saves it to the profile.", {"Set"}},
        {"Untick all but the profile in use (Set always lists at least one)", {"Set"}},
        {"{0} profiles (starter profiles, not saved); Set lists the ticked ones ({1}). Click a name to load "
         "it on Set.",
         {"Set"}},
        {"{0} profiles in your drive folder; Set lists the ticked ones ({1}). Click a name to load it on "
         "Set.",
         {"Set"}},
        {"Pick the folder that holds your profiles: one spreadsheet (.xlsx) per profile, which you can "
         "also edit in Excel, Numbers, Google Sheets or LibreOffice. The profiles ticked on Profiles show up "
         "in Set's list.",
         {"Profiles", "Set"}},
        {"Where your profiles are kept: one spreadsheet (.xlsx) per profile, which you can also edit in "
         "Excel, Numbers or Google Sheets. The profiles ticked on Profiles show up in Set's list.",
         {"Profiles", "Set"}},
        {"Truing lines Shoot up with what really happened, when a shot on the solution misses.", {"Shoot"}},
        {"blank: Shoot starts at 0", {"Shoot"}},
        {"Point the Calypso's arrow at the target, so its wind direction matches Shoot's.", {"Shoot"}},
        {"Back to Shoot (Esc)", {"Shoot"}},
        {"No profiles folder: choose Local on Storage.", {"Storage"}},
        {"No profiles folder: choose one on Storage to keep models.", {"Storage"}},
        {"No profiles folder: choose one on Storage.", {"Storage"}},
        {"Connect OneDrive or Google Drive (Storage) to save your profiles.", {"Storage"}},
        {"Connect a drive (Storage) to save imported profiles.", {"Storage"}},
    };
    for (auto code : kTranslated) {
        const auto marks = quoted.find(code);
        for (const auto& [sentence, screens] : sentences) {
            const std::string text = tr_in(code, sentence);
            for (auto screen : screens) {
                const std::string name = tr_in(code, screen);
                const std::string as_written =
                    marks == quoted.end()
                        ? name
                        : std::string(marks->second.first) + name + std::string(marks->second.second);
                const bool named = text.find(as_written) != std::string::npos ||
                                   text.find("(" + name + ")") != std::string::npos;
                EXPECT_TRUE(named) << code << ": " << screen << " should read " << as_written
                                   << " in: " << text;
            }
        }
    }

    // Where the Shoot tab's name is also the everyday word for a shot, a sentence with it as the subject says
    // "the Shoot screen": "Tir modifie la vitesse" reads as "the shot changes the velocity".
    const std::string_view press_set =
        "Press Set. Shoot changes the muzzle velocity (for the height) and the wind speed (for the side), "
        "so that the hit becomes the aim point. Both truing turrets go back to 0, \"Trued from …\" under "
        "Velocity and Wind shows what they were, and the shot log gets a Truing row.";
    const std::vector<std::pair<std::string_view, std::string_view>> shoot_screen{
        {"fr", "L'écran Tir modifie"}, {"es", "La pantalla Tiro cambia"},
        {"pt", "O ecrã Tiro altera"},  {"ro", "Ecranul Tragere modifică"},
        {"tr", "Atış ekranı, isabet"}, {"hu", "A Lövés lap módosítja"},
    };
    for (const auto& [code, want] : shoot_screen) {
        EXPECT_NE(tr_in(code, press_set).find(want), std::string::npos)
            << code << ": " << tr_in(code, press_set);
    }
    EXPECT_EQ(tr_in("tr", "blank: Shoot starts at 0"), "boş: Atış ekranı 0'dan başlar");
    EXPECT_EQ(tr_in("ro", "blank: Shoot starts at 0"), "gol: ecranul Tragere pornește de la 0");
}

}  // namespace
}  // namespace vesk::api
