#include "summary/console.h"

#include <windows.h>

#include "summary/grammar.h"
#include "summary/windows/console_output.h"
#include "summary/windows/wide_text.h"

namespace tsummary {
namespace {

windows::ConsoleOutput& standardOutput() {
  static windows::ConsoleOutput output(::GetStdHandle(STD_OUTPUT_HANDLE));
  return output;
}

// The end of input, as a console user types it.
constexpr wchar_t kControlZ = 0x1A;

bool isWhitespaceUnit(wchar_t unit) {
  return unit < 0x80 && isWhitespace(static_cast<char>(unit));
}

// Whether the console, in `mode`, ends a line at `unit`: in line mode
// every line ends in CR LF; otherwise it hands over each key as typed, and
// Enter is a carriage return.
bool endsALine(wchar_t unit, DWORD mode) {
  return unit == L'\n' || ((mode & ENABLE_LINE_INPUT) == 0 && unit == L'\r');
}

// A unit at a time. The rest of the word's line is read too, so that none
// of it stays in the console for whoever reads it next, the shell that
// started the tool say; the lines typed ahead after it stay. In line mode
// that rest is there already: the console hands over nothing of a line
// before it is ended.
std::string readWordFromConsole(HANDLE input, DWORD mode) {
  std::wstring word;
  wchar_t unit;
  for (;;) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, &unit, 1, &got, nullptr) || got == 0 || unit == kControlZ) {
      return windows::utf8FromWide(word);
    }
    if (isWhitespaceUnit(unit)) {
      if (word.empty()) continue;
      break;
    }
    word.push_back(unit);
  }
  while (!endsALine(unit, mode)) {
    DWORD got = 0;
    if (!::ReadConsoleW(input, &unit, 1, &got, nullptr) || got == 0) break;
  }
  return windows::utf8FromWide(word);
}

// A byte at a time, so that nothing after the word and its delimiter is
// taken from standard input.
std::string readWordFromBytes(HANDLE input) {
  std::string word;
  for (;;) {
    char c;
    DWORD got = 0;
    if (!::ReadFile(input, &c, 1, &got, nullptr) || got == 0) break;
    if (isWhitespace(c)) {
      if (word.empty()) continue;
      break;
    }
    word.push_back(c);
  }
  return word;
}

}  // namespace

// A Windows handle is not the lowest free number of a table that the next
// file opened takes: a missing standard handle stays missing, and what is
// written to it goes nowhere.
bool openStandardStreams() { return true; }

void writeText(std::initializer_list<std::string_view> parts) {
  for (std::string_view part : parts) standardOutput().write(part);
}

void writeLine(std::initializer_list<std::string_view> parts) {
  writeText(parts);
  standardOutput().write("\n");
  standardOutput().flush();
}

std::string promptForWord(std::string_view prompt) {
  writeText({prompt});
  standardOutput().flush();
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode;
  if (::GetConsoleMode(input, &mode)) return readWordFromConsole(input, mode);
  return readWordFromBytes(input);
}

}  // namespace tsummary
