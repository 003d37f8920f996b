#ifndef TSUMMARY_SUMMARY_ASCII_H_
#define TSUMMARY_SUMMARY_ASCII_H_

// Byte classes, by value: no locale decides what a byte is.

namespace tsummary {

/// Tab, line feed, vertical tab, form feed, carriage return: the whitespace
/// that reading a number skips. The space is not among them, since in a
/// file it ends the field first.
inline bool isControlWhitespace(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

/// The space or control whitespace: what separates words typed at the
/// prompt.
inline bool isWhitespace(char c) { return c == ' ' || isControlWhitespace(c); }

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace tsummary

#endif  // TSUMMARY_SUMMARY_ASCII_H_
