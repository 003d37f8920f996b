#ifndef TSUMMARY_SUMMARY_SUMMARY_STATE_H_
#define TSUMMARY_SUMMARY_SUMMARY_STATE_H_

// The summary of a file as a value: its figures, how a data row enters them,
// how the summaries of consecutive parts of a file join, and the figures the
// summary block prints. Which line is a row is the reading pass's business
// (read_pass.h); how a figure is written, the block's (summary_block.h).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "summary/pass_failure.h"

namespace tsummary {

/// The figures of a file. The start values are what a file with no data
/// rows reports, so they are part of the output.
struct SummaryState {
  /// One name per declaration line, in file order; each begins with the
  /// space that preceded it on its line.
  std::vector<std::string> reactantNames;
  /// The largest value seen in each reactant's column, never below 0.
  std::vector<std::int32_t> maximumValues;
  /// The time of the most recent data row.
  double lastTime = -1e9;
  /// The smallest and largest difference between consecutive row times.
  double minimumTimeDifference = 1e9;
  double maximumTimeDifference = 0.0;

  friend bool operator==(const SummaryState&, const SummaryState&) = default;
};

/// The figures of a run of consecutive lines of a file's data region (the
/// lines after its comment block), with what joining it to the runs around
/// it needs: its first and last time, whether it had rows, how many lines
/// it has and its first failure. Lines are counted from 1 within the part.
///
/// Each line of the part enters once, in order, as what the reading pass
/// found it to be: the data region's first line, a later row, or a blank
/// line. A part stops at its first failure: nothing enters after it.
class SummaryPart {
 public:
  /// An empty part of a file with `reactants` reactants.
  explicit SummaryPart(std::size_t reactants = 0) : maxima_(reactants, 0) {}

  /// The data region's first line, blank or not: only its time counts, its
  /// values never enter the maxima. False when the time overflows a double,
  /// which is a failure on this line.
  bool enterFirstRow(double time) {
    ++lineCount_;
    return enterFirstTime(time);
  }

  /// A later line that carries data: its time and its leading values (at
  /// most one per reactant). Its step from the previous row's time updates
  /// the smallest and largest step, and its values the maxima. False when
  /// the step (or the time) overflows a double, which is a failure on this
  /// line.
  bool enterRow(double time, std::span<const std::int32_t> values) {
    ++lineCount_;
    // lastTime_ is not a number before the part's first row and after its
    // failure, so one test sends both to the slow way.
    const double step = time - lastTime_;
    if (!std::isfinite(step)) [[unlikely]] return enterUnusualRow(time, values);
    if (step < minimumStep_) minimumStep_ = step;
    if (step > maximumStep_) maximumStep_ = step;
    lastTime_ = time;
    std::int32_t* const maxima = maxima_.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (values[i] > maxima[i]) maxima[i] = values[i];
    }
    return true;
  }

  /// Takes now the memory that the values of the part's first row may
  /// need, so that entering rows allocates nothing.
  void reserveFirstValues() { firstValues_.reserve(maxima_.size()); }

  /// A line that carries no data (empty, or spaces only): it counts as a
  /// line and nothing else; above all, it does not move the last time.
  void enterBlank() { ++lineCount_; }

  /// Stops the part with `failure` on its latest line, unless it already
  /// failed.
  void stop(const PassFailure& failure);

  /// The part's first failure, its line counted `linesBefore` lines further
  /// on (the lines of the file before the part).
  std::optional<PassFailure> failure(std::uint64_t linesBefore = 0) const;

  bool failed() const { return failure_.has_value(); }
  bool hasRows() const { return hasRows_; }
  std::uint64_t lineCount() const { return lineCount_; }
  /// With hasRows(): the first and the last row's time.
  double firstTime() const { return firstTime_; }
  double lastTime() const { return lastTime_; }

  /// The summary of a file whose whole data region is this part, and whose
  /// comment block declared `reactantNames`.
  SummaryState summary(std::vector<std::string> reactantNames) const&;
  /// The same, taking the part's maxima rather than copying them.
  SummaryState summary(std::vector<std::string> reactantNames) &&;

  /// The part made of `earlier` and then `later`, the lines that follow it
  /// in the file: later's first row enters against earlier's last time, and
  /// of the two parts' failures and one in that step, the first in the file
  /// is kept.
  friend SummaryPart combine(SummaryPart earlier, const SummaryPart& later);

 private:
  bool enterFirstTime(double time);
  bool enterUnusualRow(double time, std::span<const std::int32_t> values);
  bool failOnLine(std::uint64_t line);

  std::vector<std::int32_t> maxima_;
  double lastTime_ = std::numeric_limits<double>::quiet_NaN();
  double minimumStep_ = SummaryState{}.minimumTimeDifference;
  double maximumStep_ = SummaryState{}.maximumTimeDifference;
  std::uint64_t lineCount_ = 0;
  bool hasRows_ = false;
  double firstTime_ = 0;
  std::uint64_t firstLine_ = 0;
  // The values of the part's first row when that is not the data region's
  // first line: they enter the maxima once an earlier part is joined on.
  std::vector<std::int32_t> firstValues_;
  std::optional<PassFailure> failure_;
  std::uint64_t failureLine_ = 0;
};

/// The largest maximum of all reactants (0 without reactants).
std::int32_t maximumOfAllReactants(const SummaryState& state);

/// One line of the summary block: its keyword, the reactant it is of (none
/// for a figure of the whole file) and its value, a time or a count.
struct Figure {
  std::string_view keyword;
  const std::string* reactantName = nullptr;
  std::variant<double, std::int32_t> value;
};

/// Hands the figures of `state` to `visit`, one Figure at a time, in the
/// order the block prints them.
template <typename Visit>
void forEachFigure(const SummaryState& state, Visit&& visit) {
  visit(Figure{"TotalTime", nullptr, state.lastTime});
  visit(Figure{"MinimumTimeDifference", nullptr, state.minimumTimeDifference});
  visit(Figure{"MaximumTimeDifference", nullptr, state.maximumTimeDifference});
  for (std::size_t i = 0; i < state.reactantNames.size(); ++i) {
    visit(Figure{"MaximumValueOf", &state.reactantNames[i], state.maximumValues[i]});
  }
  visit(Figure{"MaximumOfAllReactants", nullptr, maximumOfAllReactants(state)});
}

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SUMMARY_STATE_H_
