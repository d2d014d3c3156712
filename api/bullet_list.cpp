/*
 * Turns a comma-separated bullet table into Bullet records and finds entries by typed words. The
 * search over the built-in list hands the embedded text to search_in, which parses the whole text
 * again on each call that has something to look for, and keeps the entries whose search text holds
 * every piece of the query. Nothing is cached between calls. The records own their strings, so
 * they don't depend on the text they were read from.
 */
#include "api/bullet_list.h"

#include <fmt/format.h>

#include <cmath>

#include "api/model_text.h"
#include "api/units.h"

namespace vesk::embedded {
extern const std::string_view bullets_csv;
}  // namespace vesk::embedded

namespace vesk::api {
namespace {

// tan 7.5 degrees: the boat-tail angle assumed for the base diameter.
constexpr double kTanBoatTail = 0.13165249758739583;

std::optional<double> number(std::string_view field) {
    return parse_plain(trim_ws(field));
}

NoseKind nose_of(std::string_view name) {
    const std::string lower = to_lower(name);
    // "vld" is tested first, so a name that holds both words counts as secant.
    if (lower.find("vld") != std::string::npos) return NoseKind::Secant;
    if (lower.find("hybrid") != std::string::npos) return NoseKind::Hybrid;
    return NoseKind::Tangent;
}

// The calibre as the digits people type: 0.308 gives "308", 0.224 gives "224".
std::string caliber_digits(double caliber_in) {
    const std::string text = fixed(3, caliber_in);
    // 0.308 becomes "0.308"; cutting the leading zeros leaves ".308", and dropping the point
    // leaves "308".
    const std::size_t zeros = text.find_first_not_of('0');
    std::string_view rest =
        zeros == std::string::npos ? std::string_view{} : std::string_view(text).substr(zeros);
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    return std::string(rest);
}

}  // namespace

std::string search_text(const Bullet& b) {
    return to_lower(fmt::format("{} {} {} {} {}gr", b.maker, b.name, b.part_number,
                                caliber_digits(b.caliber_in),
                                b.weight_gr ? num(1, *b.weight_gr) : std::string()));
}

std::string Bullet::title() const {
    return fmt::format("{} {}", maker, name);
}

std::string Bullet::detail() const {
    std::string out = fmt::format("#{} \u00b7 {} in \u00b7 {} ogive", part_number,
                                  fixed(3, overall_length_in), to_lower(nose_label(nose_kind)));
    // G7 wins when both coefficients are known; G1 is shown only in its absence.
    if (g7) {
        out += fmt::format(" \u00b7 G7 {}", fixed(3, *g7));
    } else if (g1) {
        out += fmt::format(" \u00b7 G1 {}", fixed(3, *g1));
    }
    out += fmt::format(" \u00b7 source: {}", maker);
    return out;
}

std::string_view bullet_list_text() {
    return vesk::embedded::bullets_csv;
}

std::vector<Bullet> parse_bullets(std::string_view csv, std::string_view maker) {
    std::vector<Bullet> out;
    const std::vector<std::string_view> lines = model_text::lines_of(csv);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (trim_ws(lines[i]).empty()) continue;
        const std::vector<std::string_view> f = model_text::split_at_commas(lines[i]);
        // f[8] is the last column read below; further columns are ignored.
        if (f.size() < 9) continue;
        const std::optional<double> caliber = number(f[1]);
        const std::optional<double> length = number(f[4]);
        const std::optional<double> nose = number(f[6]);
        // These three have no fallback. An unreadable weight or BC stays empty, and an unreadable
        // boat tail counts as a flat base.
        if (!caliber || !length || !nose) continue;

        Bullet b;
        b.maker = std::string(maker);
        b.part_number = std::string(trim_ws(f[0]));
        b.name = std::string(trim_ws(f[3]));
        b.weight_gr = number(f[2]);
        b.g1 = number(f[7]);
        b.g7 = number(f[8]);
        b.caliber_in = *caliber;
        b.overall_length_in = *length;
        b.boat_tail_in = number(f[5]).value_or(0.0);
        b.nose_length_in = *nose;
        // The tail narrows the base on both sides, hence the factor 2: calibre 0.308 with a 0.150
        // tail gives 0.308 - 2 x 0.150 x 0.13165 = 0.2685.
        b.base_in = b.boat_tail_in > 0.0 ? b.caliber_in - 2.0 * b.boat_tail_in * kTanBoatTail : b.caliber_in;
        b.meplat_in = 0.2 * b.caliber_in;
        b.nose_kind = nose_of(b.name);
        out.push_back(std::move(b));
    }
    return out;
}

std::vector<Bullet> search_in(std::string_view csv, std::string_view query, std::size_t limit) {
    // The pieces are views into this string, so it has to outlive them.
    const std::string lowered = to_lower(query);
    std::vector<std::string_view> pieces;
    for (std::string_view piece : model_text::split_ws(lowered)) {
        while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
        // With its points dropped, ".308" matches the calibre digits "308"; a piece made only of
        // points vanishes.
        if (!piece.empty()) pieces.push_back(piece);
    }
    std::vector<Bullet> found;
    // Without pieces every entry would match. A limit of 0 must stop here, as the loop tests the
    // limit only after adding an entry.
    if (pieces.empty() || limit == 0) return found;

    for (Bullet& b : parse_bullets(csv)) {
        const std::string text = search_text(b);
        bool all = true;
        for (std::string_view piece : pieces) {
            // A piece may match inside a word: "30" finds "308".
            if (text.find(piece) == std::string::npos) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        found.push_back(std::move(b));
        if (found.size() >= limit) break;
    }
    return found;
}

std::vector<Bullet> search(std::string_view query, std::size_t limit) {
    return search_in(bullet_list_text(), query, limit);
}

}  // namespace vesk::api
