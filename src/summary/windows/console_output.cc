#include "summary/windows/console_output.h"

#include <cstring>

#include "summary/windows/wide_text.h"

namespace tsummary::windows {
namespace {

void writeBytes(HANDLE handle, const char* bytes, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return;
    }
    bytes += written;
    size -= written;
  }
}

void writeWide(HANDLE handle, const wchar_t* text, std::size_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!::WriteConsoleW(handle, text, static_cast<DWORD>(size), &written, nullptr) ||
        written == 0) {
      return;
    }
    text += written;
    size -= written;
  }
}

}  // namespace

ConsoleOutput::ConsoleOutput(HANDLE handle) : handle_(handle) {
  DWORD mode;
  console_ = ::GetConsoleMode(handle, &mode) != 0;
}

void ConsoleOutput::write(std::string_view text) {
  for (char c : text) {
    // Room for CR LF.
    if (used_ + 2 > sizeof buffer_) writeOut(false);
    if (c == '\n') buffer_[used_++] = '\r';
    buffer_[used_++] = c;
  }
}

void ConsoleOutput::flush() { writeOut(true); }

void ConsoleOutput::writeOut(bool whole) {
  if (!console_) {
    writeBytes(handle_, buffer_, used_);
    used_ = 0;
    return;
  }
  // Bytes that are not UTF-8 (a row echoed from a file in another
  // encoding) show as the replacement character, one for each. A byte
  // takes at most one UTF-16 unit.
  wchar_t wide[sizeof buffer_];
  std::size_t wideUsed = 0, at = 0;
  while (at < used_) {
    DecodedCharacter character = decodeUtf8({buffer_ + at, used_ - at});
    if (character.length == 0) {
      if (!whole) break;
      character = {1, -1};
    }
    wideUsed += encodeUtf16(character.codePoint < 0 ? 0xFFFD : character.codePoint,
                            wide + wideUsed);
    at += character.length;
  }
  writeWide(handle_, wide, wideUsed);
  used_ -= at;
  std::memmove(buffer_, buffer_ + at, used_);
}

}  // namespace tsummary::windows
