// Runs the whole summary pass on files made of arbitrary bytes, on a memory
// file system so that flushing to disk costs nothing. Checks that the pass
// either fails cleanly, leaving the file as it was, or rewrites it as a
// summary block followed by the file's lines with CR LF ends. Checks too
// that the reading pass gives exactly the same on one thread as in parts
// that begin at places drawn from the input, read in chunks of a size drawn
// from it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "summary/grammar.h"
#include "summary/input_file.h"
#include "summary/read_pass.h"
#include "summary/summary_pass.h"
#include "summary/transcript_progress.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
  }
}

// The file each input is written to, in a directory of its own that goes
// when the fuzzer ends normally; after a crash it stays, beside the input.
class ScratchFile {
 public:
  ScratchFile() {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    directory_ = std::string(base) + "/tsummary-fuzz-XXXXXX";
    check(::mkdtemp(directory_.data()) != nullptr, "scratch directory");
    path_ = directory_ + "/run.txt";
  }
  ~ScratchFile() {
    ::unlink(path_.c_str());
    ::rmdir(directory_.c_str());
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string directory_;
  std::string path_;
};

void writeAll(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  check(fd >= 0 && ::write(fd, bytes.data(), bytes.size()) ==
                       static_cast<ssize_t>(bytes.size()),
        "writing the input");
  ::close(fd);
}

std::string readAll(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// The file's lines as the format defines them, done the plain way: a final
// Ctrl-Z goes, every CR goes, LF ends a line.
std::vector<std::string> plainLinesOf(std::string_view bytes) {
  if (!bytes.empty() && bytes.back() == tsummary::kEndOfFileMark) bytes.remove_suffix(1);
  std::string text;
  for (char c : bytes) {
    if (c != tsummary::kCarriageReturn) text += c;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(tsummary::kLineFeed, start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

struct Reading {
  tsummary::SummaryState state;
  std::string transcript;
  tsummary::ReadOutcome outcome;
};

Reading readingOf(const std::string& path, std::size_t chunkSize,
                  const std::vector<std::uint64_t>* partStarts) {
  tsummary::InputFile input;
  check(!input.open(path, chunkSize), "opening the input");
  Reading reading;
  tsummary::TranscriptProgress progress;
  reading.outcome =
      partStarts ? tsummary::readSummary(input, reading.state, progress, *partStarts)
                 : tsummary::readSummary(input, reading.state, progress);
  reading.transcript = progress.transcript;
  return reading;
}

// The reading in parts agrees with the reading on one thread in everything.
void checkParts(const std::string& path, std::string_view input) {
  std::seed_seq seed(input.begin(), input.end());
  std::mt19937_64 draw(seed);
  const std::size_t chunkSize = 1 + draw() % 64;
  std::vector<std::uint64_t> starts;
  for (std::uint64_t parts = draw() % 5; parts > 0; --parts) {
    starts.push_back(draw() % (input.size() + 2));
  }
  std::sort(starts.begin(), starts.end());
  const Reading whole = readingOf(path, chunkSize, nullptr);
  const Reading inParts = readingOf(path, chunkSize, &starts);
  check(inParts.transcript == whole.transcript, "the same progress in parts");
  const auto& one = whole.outcome.failure;
  const auto& other = inParts.outcome.failure;
  check(one.has_value() == other.has_value(), "the same success in parts");
  if (one) {
    check(one->step == other->step && one->error == other->error &&
              one->lineNumber == other->lineNumber,
          "the same failure, on the same line, in parts");
    return;
  }
  check(inParts.state == whole.state, "the same summary in parts");
  check(inParts.outcome.fingerprint == whole.outcome.fingerprint,
        "the same fingerprint in parts");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFile scratch;
  const std::string& path = scratch.path();
  static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
  check(quiet, "silencing the progress lines");

  std::string_view input(reinterpret_cast<const char*>(data), size);
  writeAll(path, input);
  checkParts(path, input);
  int result = tsummary::processFile(path);
  std::string output = readAll(path);
  if (result != 0) {
    check(output == input, "a failed pass leaves the file as it was");
    return 0;
  }

  std::vector<std::string> lines = plainLinesOf(input);
  std::size_t reactants = 0;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != tsummary::kCommentMarker) break;
    if (line.find("ReactantName") != std::string::npos) ++reactants;
  }
  std::string body;
  for (const std::string& line : lines) body += line + std::string(tsummary::kLineEnd);
  check(output.size() >= body.size() &&
            output.compare(output.size() - body.size(), body.size(), body) == 0,
        "the file's lines follow the summary");
  std::string block = output.substr(0, output.size() - body.size());
  std::size_t blockLines = 0;
  for (std::size_t at = 0; at < block.size(); ++blockLines) {
    check(block[at] == '#', "every summary line starts with #");
    std::size_t end = block.find("\r\n", at);
    check(end != std::string::npos, "every summary line ends with CR LF");
    at = end + 2;
  }
  check(blockLines == 4 + reactants, "one summary line per figure and reactant");
  return 0;
}
