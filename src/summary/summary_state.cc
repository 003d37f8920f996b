/*
 * Handles what the inline row entry in SummaryPart leaves over: a part's first row, overflowing
 * times, failures, and joining parts. A NaN in lastTime_ makes every later step non-finite, so
 * rows before the first and after a failure both land in enterUnusualRow, which tells them apart
 * by failure_ and hasRows_. Entry functions count the line before calling in here, so lineCount_
 * is already the current line's number.
 */
#include "summary/summary_state.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace tsummary {
namespace {

constexpr double kNoTime = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool SummaryPart::enterFirstTime(double time) {
  if (failure_) return false;
  if (!std::isfinite(time)) return failOnLine(lineCount_);
  hasRows_ = true;
  firstTime_ = lastTime_ = time;
  firstLine_ = lineCount_;
  return true;
}

bool SummaryPart::enterUnusualRow(double time, std::span<const std::int32_t> values) {
  if (failure_) return false;
  if (hasRows_) return failOnLine(lineCount_);
  if (!enterFirstTime(time)) return false;
  // Held back from maxima_, since this part can't tell whether a row precedes it; combine enters
  // them once one does.
  firstValues_.assign(values.begin(), values.end());
  return true;
}

bool SummaryPart::failOnLine(std::uint64_t line) {
  failure_ = PassFailure{FailedStep::timeOutOfRange};
  failureLine_ = line;
  lastTime_ = kNoTime;
  return false;
}

void SummaryPart::stop(const PassFailure& failure) {
  if (failure_) return;
  failure_ = failure;
  failureLine_ = lineCount_;
  lastTime_ = kNoTime;
}

std::optional<PassFailure> SummaryPart::failure(std::uint64_t linesBefore) const {
  if (!failure_) return std::nullopt;
  PassFailure failure = *failure_;
  if (failure.step == FailedStep::timeOutOfRange) {
    // Part lines count from 1: with 3 lines before, failureLine_ 2 becomes 5. Other failures keep
    // the lineNumber they came with.
    failure.lineNumber = linesBefore + failureLine_;
  }
  return failure;
}

SummaryState SummaryPart::summary(std::vector<std::string> reactantNames) const& {
  return SummaryPart(*this).summary(std::move(reactantNames));
}

SummaryState SummaryPart::summary(std::vector<std::string> reactantNames) && {
  SummaryState state;
  state.reactantNames = std::move(reactantNames);
  state.maximumValues = std::move(maxima_);
  // Without rows lastTime_ is NaN, so the start value -1e9 stays.
  if (hasRows_) state.lastTime = lastTime_;
  state.minimumTimeDifference = minimumStep_;
  state.maximumTimeDifference = maximumStep_;
  return state;
}

SummaryPart combine(SummaryPart earlier, const SummaryPart& later) {
  const std::uint64_t offset = earlier.lineCount_;
  earlier.lineCount_ += later.lineCount_;
  // Nothing after a failure counts.
  if (earlier.failure_) return earlier;
  auto enterMaxima = [&earlier](std::span<const std::int32_t> values) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      earlier.maxima_[i] = std::max(earlier.maxima_[i], values[i]);
    }
  };
  if (later.hasRows_) {
    if (!earlier.hasRows_) {
      earlier.hasRows_ = true;
      earlier.firstTime_ = later.firstTime_;
      earlier.firstLine_ = offset + later.firstLine_;
      // Still pending, not entered: a part joined on in front later may supply the preceding row.
      earlier.firstValues_ = later.firstValues_;
    } else {
      // Both times are finite, yet 1.7e308 followed by -1.7e308 overflows to minus infinity.
      const double step = later.firstTime_ - earlier.lastTime_;
      if (!std::isfinite(step)) {
        earlier.failOnLine(offset + later.firstLine_);
        return earlier;
      }
      earlier.minimumStep_ = std::min(earlier.minimumStep_, step);
      earlier.maximumStep_ = std::max(earlier.maximumStep_, step);
      enterMaxima(later.firstValues_);
    }
    earlier.lastTime_ = later.lastTime_;
    earlier.minimumStep_ = std::min(earlier.minimumStep_, later.minimumStep_);
    earlier.maximumStep_ = std::max(earlier.maximumStep_, later.maximumStep_);
    // Indexes earlier.maxima_ unchecked, so both parts must have been built for the same number of
    // reactants.
    enterMaxima(later.maxima_);
  }
  if (later.failure_) {
    earlier.failure_ = later.failure_;
    earlier.failureLine_ = offset + later.failureLine_;
    earlier.lastTime_ = kNoTime;
  }
  return earlier;
}

std::int32_t maximumOfAllReactants(const SummaryState& state) {
  std::int32_t largest = 0;
  for (std::int32_t maximum : state.maximumValues) largest = std::max(largest, maximum);
  return largest;
}

}  // namespace tsummary
