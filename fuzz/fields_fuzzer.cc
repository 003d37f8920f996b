// Feeds arbitrary bytes to the field operations and the line splitter.
// Checks, beyond the sanitizers: times agree with the C library's correctly
// rounded conversion wherever the two grammars coincide, names are suffixes
// of their line, and the pieces a file or a row arrives in change neither
// its lines nor its time and values.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "summary/comment_line.h"
#include "summary/fields.h"
#include "summary/grammar.h"
#include "summary/line_splitter.h"
#include "summary/plain_row_paths.h"
#include "summary/plain_rows.h"
#include "summary/row_values_reader.h"
#include "summary/time_reader.h"

namespace {

using tsummary::LineSplitter;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

// Without letters other than e/E, the C library reads exactly the decimal
// forms timeOf reads (no hexadecimal, no INF or NAN), so the two must agree
// to the bit.
void checkTimeAgainstCLibrary(std::string_view row) {
  std::string text(row.substr(0, tsummary::findSeparator(row)));
  if (text.find_first_not_of("0123456789.eE+-\t\v\f") != std::string::npos) return;
  char* end = nullptr;
  double expected = std::strtod(text.c_str(), &end);
  double actual = tsummary::timeOf(row);
  if (end == text.c_str()) {
    // No number at all: 0, negative after a minus sign, where the C library
    // always gives +0.
    check(actual == 0.0, "timeOf of a text without digits is 0");
    return;
  }
  check(std::memcmp(&expected, &actual, sizeof expected) == 0,
        "timeOf agrees with strtod");
}

// The first separator in `row` from `from` on, or npos.
std::size_t separatorFrom(std::string_view row, std::size_t from) {
  std::size_t found = tsummary::findSeparator(row.substr(std::min(from, row.size())));
  return found == std::string_view::npos ? found : from + found;
}

// The value fields read the plain way, one byte at a time, as the format
// describes them: after the time and the second field, each field is an
// optional sign and digits, accumulated modulo 2^32.
std::vector<std::int32_t> plainValuesOf(std::string_view row) {
  using tsummary::isSeparator;
  std::vector<std::string_view> fields;
  std::size_t at = separatorFrom(row, 0);
  if (at == std::string_view::npos) return {};
  while (at < row.size()) {
    while (at < row.size() && isSeparator(row[at])) ++at;
    std::size_t end = std::min(separatorFrom(row, at), row.size());
    if (end > at) fields.push_back(row.substr(at, end - at));
    at = end;
  }
  // The first field found is the second field of the row, and a row needs a
  // separator after it to have values at all.
  std::size_t second = separatorFrom(row, separatorFrom(row, 0) + 1);
  std::vector<std::int32_t> values;
  if (fields.size() < 2) return values;
  if (second == std::string_view::npos) return values;
  for (std::size_t i = 1; i < fields.size(); ++i) {
    std::string_view field = fields[i];
    std::size_t k = 0;
    while (k < field.size() && tsummary::isSkippedWhitespace(field[k])) ++k;
    bool negative = k < field.size() && field[k] == '-';
    if (k < field.size() && (field[k] == '-' || field[k] == '+')) ++k;
    std::uint32_t magnitude = 0;
    for (; k < field.size() && field[k] >= '0' && field[k] <= '9'; ++k) {
      magnitude = magnitude * 10u + static_cast<std::uint32_t>(field[k] - '0');
    }
    values.push_back(static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude));
  }
  return values;
}

// One path's reading of `row` against the general reading.
void checkPlainReadingOnce(const tsummary::PlainRowPath& path, std::string_view row,
                           std::size_t valueCount) {
  std::string line(row);
  std::erase(line, tsummary::kCarriageReturn);
  std::string bytes(row);
  bytes += tsummary::kLineFeed;
  bytes.append(64 + tsummary::kPlainRowReadAhead, 'x');
  double time;
  std::int32_t values[8];
  std::size_t length =
      tsummary::readPlainRow(path, bytes.data(), bytes.data() + bytes.size(), time,
                             std::span<std::int32_t>(values, valueCount));
  if (length == 0) return;
  check(length == row.size() + 1, "a plain row ends at its line feed");
  double expectedTime = tsummary::timeOf(line);
  check(std::memcmp(&time, &expectedTime, sizeof time) == 0,
        "a plain row's time is timeOf's");
  std::int32_t expected[8];
  check(tsummary::valuesOf(line, std::span<std::int32_t>(expected, valueCount)) ==
            valueCount,
        "a plain row has a value for every reactant");
  check(std::equal(values, values + valueCount, expected),
        "a plain row's values are valuesOf's");
}

// A row the plain-row reading takes must read exactly as the general
// reading reads its line (the row without its carriage returns), with
// `valueCount` reactants, through every path this build has. `row` is a
// file's bytes up to a line feed.
void checkPlainReading(std::string_view row, std::size_t valueCount) {
  for (const tsummary::PlainRowPath& path : tsummary::plainRowPaths()) {
    checkPlainReadingOnce(path, row, valueCount);
  }
}

// The row's time and values read from pieces of `piece` bytes must be those
// read from the whole row.
void checkPieces(std::string_view row, std::size_t piece) {
  std::string_view text = row.substr(0, tsummary::findSeparator(row));
  tsummary::TimeReader timeReader;
  for (std::size_t at = 0; at < text.size(); at += piece) {
    timeReader.feed(text.substr(at, piece));
  }
  const double whole = tsummary::timeOf(row);
  const double pieces = timeReader.value();
  check(std::memcmp(&whole, &pieces, sizeof whole) == 0,
        "a time read in pieces is the time read whole");

  std::int32_t expected[8];
  std::int32_t values[8];
  const std::size_t count = tsummary::valuesOf(row, expected);
  tsummary::RowValuesReader valuesReader(values);
  for (std::size_t at = 0; at < row.size(); at += piece) {
    valuesReader.feed(row.substr(at, piece));
  }
  check(valuesReader.finish() == count &&
            std::equal(values, values + count, expected),
        "values read in pieces are the values read whole");
}

// Joins the pieces the splitter hands out into whole lines.
struct Collector {
  void onPiece(std::string_view bytes) {
    check(!bytes.empty(), "no empty piece");
    line.append(bytes);
  }
  bool onLineEnd() {
    lines.push_back(std::move(line));
    line.clear();
    return true;
  }
  std::string line;
  std::vector<std::string> lines;
};

std::vector<std::string> linesOf(std::string_view bytes, std::size_t piece) {
  Collector collector;
  LineSplitter splitter;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    splitter.feed(bytes.substr(at, piece), collector);
  }
  splitter.finish(collector);
  return collector.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::int32_t values[8];
  std::size_t piece = size == 0 ? 1 : 1 + data[0] % 7;
  for (std::string_view line : linesOf(bytes, bytes.size() + 1)) {
    checkTimeAgainstCLibrary(line);
    checkPieces(line, 1);
    checkPieces(line, piece);
    std::size_t count = tsummary::valuesOf(line, values);
    check(count <= 8, "valuesOf stays within its space");
    std::vector<std::int32_t> expected = plainValuesOf(line);
    if (expected.size() > 8) expected.resize(8);
    check(std::vector<std::int32_t>(values, values + count) == expected,
          "valuesOf agrees with a plain reading");
    tsummary::CommentLine comment;
    for (std::size_t at = 0; at < line.size(); at += piece) {
      comment.feed(line.substr(at, piece), {line.data(), 0});
    }
    // The line stands for the file a long name is read back from.
    auto readAt = [line](std::uint64_t offset, std::span<char> buffer, std::size_t& got) {
      got = offset < line.size() ? std::min(buffer.size(), line.size() - offset) : 0;
      std::memcpy(buffer.data(), line.data() + offset, got);
      return tsummary::SystemError{};
    };
    std::string name;
    check(comment.takeReactantName(name, readAt).code == 0, "a name is read from its line");
    check(line.ends_with(name), "a name is the end of its line");
    check(name.empty() || tsummary::isSeparator(name.front()),
          "a name starts with its separator");
    check(name.empty() || separatorFrom(name, 1) == std::string_view::npos,
          "a name holds no other separator");
    check(comment.declaresReactant() == (line.find("ReactantName") != std::string_view::npos),
          "a declaration holds the keyword, read in any pieces");
  }
  const std::size_t valueCount = size == 0 ? 1 : 1 + data[size - 1] % 8;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t lineFeed = std::min(bytes.find(tsummary::kLineFeed, start), bytes.size());
    checkPlainReading(bytes.substr(start, lineFeed - start), valueCount);
    start = lineFeed + 1;
  }
  check(linesOf(bytes, piece) == linesOf(bytes, bytes.size() + 1),
        "lines do not depend on how the bytes arrive");
  return 0;
}
