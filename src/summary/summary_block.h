#ifndef TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
#define TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_

#include <string>

#include "summary/summary_pass.h"

namespace tsummary {

/// The "#" summary lines written in front of a file, each ended by CR LF:
/// the last time, the smallest and largest time difference, each reactant's
/// maximum and the largest of those.
std::string summaryBlockOf(const SummaryState& state);

/// A time figure as the summary block writes it: 6 significant digits,
/// exponent notation below 1e-4 and from 1e6 on ("1e+06"), no trailing zeros.
std::string formatTime(double time);

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_SUMMARY_BLOCK_H_
