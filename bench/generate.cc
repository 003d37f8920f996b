// tsummary_generate: writes a realistic reactant time-series file for the
// benchmarks, fast enough to make a gigabyte in a few seconds.
//
//   tsummary_generate [--size BYTES] [--reactants N] [--seed S] OUTPUT
//
// The file holds a few comment lines, one "#ReactantName SpeciesK" line per
// reactant, then data rows: a time that grows by irregular steps (three
// decimals), an event counter, and one count per reactant, each a random walk
// between 0 and 1000000. Fields are separated by single spaces and lines end
// in LF. The same options always give the same bytes. The file stops at the
// last whole row that fits in BYTES (K, M and G multiply by 1024, 1024^2 and
// 1024^3).

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "summary/fd.h"

namespace {

constexpr std::int64_t kMaximumCount = 1'000'000;
constexpr std::size_t kBlockSize = 4u << 20;

// xoshiro256**, seeded through splitmix64: fast, and the same sequence on
// every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
      seed += 0x9E3779B97F4A7C15ull;
      std::uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }

  std::uint64_t next() {
    const std::uint64_t result = rotate(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate(state_[3], 45);
    return result;
  }

  // A number in [0, bound), bound below 2^32.
  std::uint32_t below(std::uint32_t bound) {
    return static_cast<std::uint32_t>(((next() >> 32) * bound) >> 32);
  }

 private:
  static std::uint64_t rotate(std::uint64_t x, int k) {
    return (x << k) | (x >> (64 - k));
  }
  std::uint64_t state_[4];
};

// "00", "01", ..., "99": two digits per division.
struct DigitPairs {
  char text[200];
};
constexpr DigitPairs kPairs = [] {
  DigitPairs pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.text[2 * i] = static_cast<char>('0' + i / 10);
    pairs.text[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of `value` at `out` and returns the end.
char* putUnsigned(char* out, std::uint64_t value) {
  char digits[20];
  char* at = digits + sizeof digits;
  while (value >= 100) {
    at -= 2;
    std::memcpy(at, kPairs.text + 2 * (value % 100), 2);
    value /= 100;
  }
  if (value >= 10) {
    at -= 2;
    std::memcpy(at, kPairs.text + 2 * value, 2);
  } else {
    *--at = static_cast<char>('0' + value);
  }
  std::size_t length = static_cast<std::size_t>(digits + sizeof digits - at);
  std::memcpy(out, at, length);
  return out + length;
}

// A time kept in thousandths, written with exactly three decimals.
char* putTime(char* out, std::uint64_t thousandths) {
  out = putUnsigned(out, thousandths / 1000);
  std::uint64_t fraction = thousandths % 1000;
  out[0] = '.';
  out[1] = static_cast<char>('0' + fraction / 100);
  out[2] = static_cast<char>('0' + fraction / 10 % 10);
  out[3] = static_cast<char>('0' + fraction % 10);
  return out + 4;
}

class Output {
 public:
  Output(int fd, std::uint64_t limit) : fd_(fd), limit_(limit) {
    buffer_.resize(kBlockSize);
  }

  // Room for at least `bytes` more; flushes when the block is nearly full.
  char* reserve(std::size_t bytes) {
    if (buffer_.size() - used_ < bytes) flush();
    if (buffer_.size() < bytes) buffer_.resize(bytes);
    return buffer_.data() + used_;
  }

  // Keeps what was written from reserve() up to `end`, unless it would take
  // the file past its size limit; returns false then.
  bool commit(const char* end) {
    std::size_t length =
        static_cast<std::size_t>(end - (buffer_.data() + used_));
    if (written_ + used_ + length > limit_) return false;
    used_ += length;
    return true;
  }

  void append(std::string_view text) {
    char* at = reserve(text.size());
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
  }

  void flush() {
    if (tsummary::SystemError error = tsummary::writeAll(fd_, {buffer_.data(), used_})) {
      std::fprintf(stderr, "tsummary_generate: write: %s\n", std::strerror(error.code));
      std::exit(1);
    }
    written_ += used_;
    used_ = 0;
  }

 private:
  int fd_;
  std::uint64_t limit_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  std::uint64_t written_ = 0;
};

struct Options {
  std::uint64_t size = 64u << 20;
  std::uint32_t reactants = 20;
  std::uint64_t seed = 1;
  std::string output;
};

[[noreturn]] void usage(const char* problem) {
  std::fprintf(stderr,
               "tsummary_generate: %s\n"
               "usage: tsummary_generate [--size BYTES[K|M|G]] "
               "[--reactants N] [--seed S] OUTPUT\n",
               problem);
  std::exit(2);
}

bool parseNumber(std::string_view text, std::uint64_t& value) {
  const char* end = text.data() + text.size();
  std::from_chars_result result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

bool parseSize(std::string_view text, std::uint64_t& value) {
  std::uint64_t unit = 1;
  if (!text.empty()) {
    switch (text.back()) {
      case 'K': case 'k': unit = 1ull << 10; break;
      case 'M': case 'm': unit = 1ull << 20; break;
      case 'G': case 'g': unit = 1ull << 30; break;
      default: break;
    }
    if (unit != 1) text.remove_suffix(1);
  }
  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  if (!parseNumber(text, value) || value > kLargest / unit) return false;
  value *= unit;
  return true;
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::string_view value;
    auto takeValue = [&](std::string_view name) {
      if (argument == name) {
        if (i + 1 >= argc) usage("an option lacks its value");
        value = argv[++i];
        return true;
      }
      if (argument.size() > name.size() && argument.starts_with(name) &&
          argument[name.size()] == '=') {
        value = argument.substr(name.size() + 1);
        return true;
      }
      return false;
    };
    std::uint64_t number = 0;
    if (takeValue("--size")) {
      if (!parseSize(value, options.size)) usage("bad --size");
    } else if (takeValue("--reactants")) {
      if (!parseNumber(value, number) || number > 100000) {
        usage("bad --reactants (0 to 100000)");
      }
      options.reactants = static_cast<std::uint32_t>(number);
    } else if (takeValue("--seed")) {
      if (!parseNumber(value, options.seed)) usage("bad --seed");
    } else if (argument.starts_with("-") && argument.size() > 1) {
      usage("unknown option");
    } else if (options.output.empty()) {
      options.output = argument;
    } else {
      usage("more than one output file");
    }
  }
  if (options.output.empty()) usage("no output file");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  int fd = ::open(options.output.c_str(),
                  O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "tsummary_generate: cannot create %s: %s\n",
                 options.output.c_str(), std::strerror(errno));
    return 1;
  }
  Output out(fd, options.size);
  Random random(options.seed);

  // The header is written whole even when it alone exceeds the size.
  std::string header = "#Stochastic simulation run, seed " +
                       std::to_string(options.seed) + "\n" +
                       "#Model: synthetic network of " +
                       std::to_string(options.reactants) + " species\n" +
                       "#Columns: time events counts...\n";
  out.append(header);
  for (std::uint32_t k = 0; k < options.reactants; ++k) {
    out.append("#ReactantName Species" + std::to_string(k) + "\n");
  }

  // Each species walks with its own step width; about a third of them start
  // near zero, as rare species do.
  std::vector<std::int64_t> counts(options.reactants);
  std::vector<std::uint32_t> steps(options.reactants);
  for (std::uint32_t k = 0; k < options.reactants; ++k) {
    steps[k] = 1u << random.below(11);
    counts[k] = random.below(3) == 0
                    ? random.below(100)
                    : random.below(static_cast<std::uint32_t>(kMaximumCount) + 1);
  }

  const std::size_t longestRow = 64 + 12 * std::size_t{options.reactants};
  std::uint64_t time = 0;  // in thousandths
  std::uint64_t events = 0;
  for (;;) {
    char* const row = out.reserve(longestRow);
    char* at = putTime(row, time);
    *at++ = ' ';
    at = putUnsigned(at, events);
    for (std::uint32_t k = 0; k < options.reactants; ++k) {
      *at++ = ' ';
      at = putUnsigned(at, static_cast<std::uint64_t>(counts[k]));
    }
    *at++ = '\n';
    if (!out.commit(at)) break;

    // Mostly short steps, now and then a long pause.
    time += random.below(64) == 0 ? 1 + random.below(5000)
                                  : 1 + random.below(250);
    events += 1 + random.below(16);
    for (std::uint32_t k = 0; k < options.reactants; ++k) {
      const std::int64_t width = steps[k];
      std::int64_t count = counts[k] - width +
                           random.below(static_cast<std::uint32_t>(2 * width + 1));
      if (count < 0) count = -count;
      if (count > kMaximumCount) count = 2 * kMaximumCount - count;
      counts[k] = count;
    }
  }
  out.flush();
  if (::close(fd) != 0) {
    std::perror("tsummary_generate: close");
    return 1;
  }
  return 0;
}
