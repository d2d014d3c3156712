#pragma once
// The problems a reader finds in one file, in the order found. A damaged or hostile file can hold a problem
// in every row; only the first few are kept and the rest are counted, so the list stays short enough to show.

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace vesk::api {

/// Problems listed one by one; any further ones are summed up in one last "…and {} more".
inline constexpr std::size_t kListedProblems = 10;

class ProblemList {
  public:
    void add(std::string problem) {
        if (kept_.size() < kListedProblems) {
            kept_.push_back(std::move(problem));
        } else {
            ++more_;
        }
    }

    [[nodiscard]] bool empty() const { return kept_.empty(); }

    /// The first problems as found, then "…and {} more" when there were others.
    [[nodiscard]] std::vector<std::string> take() && {
        if (more_ > 0) kept_.push_back(fmt::format("…and {} more", more_));
        return std::move(kept_);
    }

  private:
    std::vector<std::string> kept_;
    std::size_t more_ = 0;
};

/// A finished list of problems shortened the same way.
[[nodiscard]] inline std::vector<std::string> listed(std::vector<std::string> problems) {
    if (problems.size() <= kListedProblems) return problems;
    const std::size_t more = problems.size() - kListedProblems;
    problems.resize(kListedProblems);
    problems.push_back(fmt::format("…and {} more", more));
    return problems;
}

}  // namespace vesk::api
