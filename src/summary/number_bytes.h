#ifndef TSUMMARY_SUMMARY_NUMBER_BYTES_H_
#define TSUMMARY_SUMMARY_NUMBER_BYTES_H_

// The byte classes that times, counts and typed names are read by. They are
// fixed bytes, never a locale's idea of a digit or of white space.

namespace tsummary {

/// True for '0' to '9'.
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

/// True for the white space skipped before a number: tab, LF, VT, FF and
/// CR. The space is not among them: it ends a field before any number.
inline bool isSkippedWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The space or the white space above: what separates words typed at the
/// prompt.
inline bool isWhitespace(char c) { return c == ' ' || isSkippedWhitespace(c); }

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_NUMBER_BYTES_H_
