#include "api/shooting_view.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <variant>

#include "engine/unit_constants.h"

namespace vesk::api {

namespace {

// Holds must spread over at least 0.228 of the 70-unit scope picture to be told apart.
constexpr double kMinSpreadRad = 0.228 / 70;
constexpr double kFovAtZoomOne = 0.38;  // rad
constexpr int kMaxZoom = 35;

double metres_per(DistUnit unit) {
    switch (unit) {
        case DistUnit::yd:
            return kMetresPerYard;
        case DistUnit::ft:
            return kMetresPerFoot;
        case DistUnit::m:
            break;
    }
    return 1.0;
}

// One candidate step: its seven listed distances and the distances solved.
struct Candidate {
    double step = 0;
    std::array<double, 7> listed{};
    std::array<double, 7> metres{};
};

Candidate candidate(const Shot& shot, DistUnit unit, double step) {
    Candidate c{step, dots_at_step(shot.distance_m / metres_per(unit), step), {}};
    for (size_t i = 0; i < c.listed.size(); ++i) {
        c.metres[i] = i == 3 ? shot.distance_m : std::max(c.listed[i] * metres_per(unit), 1.0);
    }
    return c;
}

std::array<ViewDot, 7> view_dots(const Candidate& c, const Shot& shot,
                                 const std::array<engine::Row, 7>& rows) {
    std::array<ViewDot, 7> dots{};
    for (size_t i = 0; i < dots.size(); ++i) {
        const engine::Row& row = rows[i];
        const double m = c.metres[i];
        dots[i] = ViewDot{m,
                          c.listed[i],
                          -std::atan(row.drop_m / m),
                          -std::atan(row.windage_m / m),
                          lead_angle(shot.target_speed_mps, row.time_s, m),
                          i == 3};
    }
    return dots;
}

// The rows of every candidate step come from one and the same flight (one input, one bore angle), and a row
// at a distance is the same whichever other ascending distances are flown with it. So the candidates share
// one flight, flown on only as far as the step being tried needs: a row found for one step serves the others.
class SharedFlight {
  public:
    SharedFlight(engine::FlightPath path, const std::vector<Candidate>& candidates) : path_(std::move(path)) {
        for (const Candidate& c : candidates)
            distances_.insert(distances_.end(), c.metres.begin(), c.metres.end());
        std::sort(distances_.begin(), distances_.end());
        distances_.erase(std::unique(distances_.begin(), distances_.end()), distances_.end());
    }

    // The rows at a candidate's distances, or the error its own flight would have met. The distances ascend
    // but for a shot nearer than 1 m, whose near dots are raised to 1 m: each row is still the one flown to
    // its own distance.
    engine::SolverResult<std::array<engine::Row, 7>> rows(const std::array<double, 7>& metres) {
        const double farthest = *std::max_element(metres.begin(), metres.end());
        const auto end = std::upper_bound(distances_.begin(), distances_.end(), farthest);
        const auto flown = distances_.begin() + static_cast<std::ptrdiff_t>(rows_.size());
        if (end > flown) {
            auto more = path_.rows(std::span<const double>(flown, end));
            if (!more) return std::unexpected(own_error(more.error(), metres));
            rows_.insert(rows_.end(), more->begin(), more->end());
        }
        std::array<engine::Row, 7> out{};
        for (size_t i = 0; i < metres.size(); ++i) {
            const auto at = std::lower_bound(distances_.begin(), distances_.end(), metres[i]);
            out[i] = rows_[static_cast<size_t>(at - distances_.begin())];
        }
        return out;
    }

  private:
    // The shared flight stopped short of `target_m`, one of the distances of this step or of another one
    // between them; a flight of this step alone would have stopped there too, seeking its first distance not
    // before it.
    static engine::SolverError own_error(const engine::SolverError& e, std::array<double, 7> metres) {
        const auto* beyond = std::get_if<engine::BeyondMaxRange>(&e.value);
        if (!beyond) return e;
        std::sort(metres.begin(), metres.end());
        return engine::BeyondMaxRange{*std::lower_bound(metres.begin(), metres.end(), beyond->target_m),
                                      beyond->max_m};
    }

    engine::FlightPath path_;
    std::vector<double> distances_;  // every candidate's, ascending, each once
    std::vector<engine::Row> rows_;  // at the first rows_.size() distances
};

}  // namespace

std::vector<double> candidate_steps(double distance) {
    const double first = std::max(5 * std::round(0.01 * distance / 5), 5.0);
    std::vector<double> steps{first};
    for (double s : {5.0, 10.0, 25.0, 50.0, 100.0, 250.0, 500.0}) {
        if (s > first && s <= 0.1 * distance) steps.push_back(s);
    }
    return steps;
}

std::array<double, 7> dots_at_step(double d, double s) {
    double c = std::floor(d / s) * s;
    if (d - c < s / 2) c -= s;
    double f = std::ceil(d / s) * s;
    if (f - d < s / 2) f += s;
    return {c - 2 * s, c - s, c, d, f, f + s, f + 2 * s};
}

engine::SolverResult<ShootingView> shooting_view(const Shot& shot, const Profile& profile, DistUnit unit) {
    ShootingView view;
    view.unit = unit;
    // The zero angle depends on the rifle, the load and the zero air, not on the distance or today's wind:
    // one zeroing and one flight serve the shot and every dot, and each row is the number `engine::solve`
    // gives for that distance alone. The shot's own solution is the fourth dot of the first step. The checks
    // come in the order `Shot::solve` makes them, so the view fails with the error the shot alone would give.
    if (auto ok = shot.check(); !ok) return std::unexpected(ok.error());
    const engine::ShotInput input = shot.input(profile);
    if (auto ok = input.validate(); !ok) return std::unexpected(ok.error());
    const auto zero = engine::zero_elevation(input);
    if (!zero) return std::unexpected(zero.error());

    std::vector<Candidate> candidates;
    for (double step : candidate_steps(shot.distance_m / metres_per(unit))) {
        candidates.push_back(candidate(shot, unit, step));
    }
    auto path = engine::FlightPath::make(input, *zero + input.target.look_angle_rad);
    if (!path) return std::unexpected(path.error());
    SharedFlight shared(std::move(*path), candidates);

    // Keep the first step whose holds spread wide enough to tell apart, else the last one tried.
    double spread = 0;
    for (const Candidate& c : candidates) {
        auto rows = shared.rows(c.metres);
        if (!rows) {
            // The first step failed: the shot's own error comes first when the shot itself can't be solved.
            if (&c == &candidates.front()) {
                if (auto own = shot.solve(profile); !own) return std::unexpected(own.error());
            }
            return std::unexpected(rows.error());
        }
        if (&c == &candidates.front()) {
            const engine::Solution own = engine::solution_at((*rows)[3], shot.distance_m);
            if (auto ok = engine::check_finite(own); !ok) return std::unexpected(ok.error());
            auto solution = shot.with_lead(own);
            if (!solution) return std::unexpected(solution.error());
            view.solution = *solution;
        }
        view.dots = view_dots(c, shot, *rows);
        view.step = c.step;
        spread = std::fabs(view.dots[6].elevation_rad - view.dots[0].elevation_rad);
        if (spread >= kMinSpreadRad) break;
    }
    const double zoom = std::round(kFovAtZoomOne / std::max(spread / 0.6, 1e-9));
    view.zoom = static_cast<int>(std::clamp(zoom, 1.0, static_cast<double>(kMaxZoom)));
    view.fov_rad = kFovAtZoomOne / view.zoom;
    return view;
}

}  // namespace vesk::api
