#ifndef TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
#define TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_

#include <functional>
#include <string>
#include <string_view>

#include "summary/summary_state.h"

namespace tsummary {

/// Hands the "#" summary lines written in front of a file, one per figure
/// of `state` in the order forEachFigure gives them, to `write` in pieces.
void writeSummaryBlock(const SummaryState& state,
                       const std::function<void(std::string_view)>& write);

/// Hands one figure's line to `write` in pieces: "#", the keyword, a space
/// and the reactant's name (which begins with its own space) for a
/// reactant's figure, a space, the value (a time as formatTime writes it, a
/// count in decimal) and CR LF. The name goes as one piece, straight from
/// where the figure points: a name may be as long as a file's line, and is
/// held nowhere else.
void writeFigure(const Figure& figure,
                 const std::function<void(std::string_view)>& write);

/// A time figure as the summary block writes it: 6 significant digits,
/// exponent notation below 1e-4 and from 1e6 on ("1e+06"), no trailing zeros.
std::string formatTime(double time);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
