#ifndef TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
#define TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_

#include <functional>
#include <string>
#include <string_view>

#include "summary/summary_pass.h"

namespace tsummary {

/// Hands the "#" summary lines written in front of a file, each ended by
/// CR LF, to `write` in pieces, in order: the last time, the smallest and
/// largest time difference, each reactant's maximum and the largest of
/// those. Each name goes as one piece, straight from `state`: a name may be
/// as long as a file's line, and is held nowhere else.
void writeSummaryBlock(const SummaryState& state,
                       const std::function<void(std::string_view)>& write);

/// A time figure as the summary block writes it: 6 significant digits,
/// exponent notation below 1e-4 and from 1e6 on ("1e+06"), no trailing zeros.
std::string formatTime(double time);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
