// Times the reading of time fields that take the general conversion (more
// digits than a double holds exactly, or a large exponent): the tool's
// TimeReader, and each conversion it could end in, on the short text it
// hands over (at most 800 kept digits, a 1 for any later digit that is not
// 0, 'e' and an exponent). Each conversion's time is given over the C++
// library's std::from_chars in the same run, and the TimeReader's over the
// C library's strtod on the whole field.
//
// usage: tsummary_time_conversion [--benchmark_... options]
// Pin it to one quiet processor (taskset -c N); --benchmark_repetitions=9
// gives the ratios of medians.

#include <benchmark/benchmark.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "fast_float/fast_float.h"
#include "summary/time_reader.h"

namespace {

// The fields of one kind, whole and as the TimeReader shortens them.
struct Texts {
  std::vector<std::string> whole;
  std::vector<std::string> shortened;
};

// The text the TimeReader hands to its conversion for `field`, an unsigned
// decimal number.
std::string shortened(const std::string& field) {
  std::string digits;
  bool inexact = false;
  bool integral = true;
  long long pointPlace = 0;
  std::size_t at = 0;
  for (; at < field.size() && field[at] != 'e'; ++at) {
    const char c = field[at];
    if (c == '.') {
      integral = false;
    } else if (digits.empty() && c == '0') {
      if (!integral) --pointPlace;
    } else {
      if (digits.size() < tsummary::TimeReader::kKeptDigits) {
        digits += c;
      } else if (c != '0') {
        inexact = true;
      }
      if (integral) ++pointPlace;
    }
  }
  const long long exponent =
      pointPlace + (at < field.size() ? std::atoll(field.c_str() + at + 1) : 0);
  if (inexact) digits += '1';
  return digits + 'e' +
         std::to_string(exponent - static_cast<long long>(digits.size()));
}

std::string randomDigits(std::mt19937_64& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += static_cast<char>('0' + random() % 10);
  }
  if (text.front() == '0') text.front() = '7';
  return text;
}

// The kinds of field, 1000 of each, the same in every run.
std::map<std::string, Texts> makeTexts() {
  std::mt19937_64 random(1);
  std::map<std::string, Texts> kinds;
  char buffer[64];
  for (int i = 0; i < 1000; ++i) {
    // A time printed with all 17 digits: 123456.78901234567.
    std::snprintf(buffer, sizeof buffer, "%.17g",
                  std::uniform_real_distribution<double>(0, 1e6)(random));
    kinds["seventeen digits"].whole.push_back(buffer);
    // Any finite positive double, all 17 digits: 4.9406564584124654e-324
    // to 1.7976931348623157e+308.
    std::snprintf(buffer, sizeof buffer, "%.17g",
                  std::bit_cast<double>(random() % 0x7FF0000000000000));
    kinds["any exponent"].whole.push_back(buffer);
    // 20 to 800 digits with a point among them.
    std::string digits = randomDigits(random, 20 + random() % 781);
    const std::size_t point = 1 + random() % 10;
    kinds["long mantissa"].whole.push_back(digits.substr(0, point) + "." +
                                           digits.substr(point));
    // More digits than are kept, with an exponent.
    digits = randomDigits(random, 1000 + random() % 2000);
    kinds["beyond the kept digits"].whole.push_back(
        digits.substr(0, 1) + "." + digits.substr(1) + "e" +
        std::to_string(static_cast<int>(random() % 600) - 300));
  }
  for (auto& [kind, texts] : kinds) {
    for (const std::string& field : texts.whole) {
      texts.shortened.push_back(shortened(field));
    }
  }
  return kinds;
}

const std::map<std::string, Texts>& texts() {
  static const std::map<std::string, Texts> kinds = makeTexts();
  return kinds;
}

double fromChars(const std::string& text) {
  double value = 0.0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double fastFloat(const std::string& text) {
  double value = 0.0;
  fast_float::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double strtodL(const std::string& text) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text.c_str(), nullptr, c);
}

double strtodWhole(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

double timeReader(const std::string& text) {
  tsummary::TimeReader reader;
  reader.feed(text);
  return reader.value();
}

// Converts each text of `kind` (whole or shortened) with `convert`.
template <double (*convert)(const std::string&), bool whole>
void convertAll(benchmark::State& state, const std::string& kind) {
  const Texts& kindTexts = texts().at(kind);
  const std::vector<std::string>& fields =
      whole ? kindTexts.whole : kindTexts.shortened;
  for (auto _ : state) {
    for (const std::string& field : fields) {
      benchmark::DoNotOptimize(convert(field));
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(fields.size()));
}

// Keeps the median of each benchmark's repetitions (or its one run), then
// prints each one's time over its reference's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
        continue;
      }
      if (run.run_type == Run::RT_Iteration && run.repetitions > 1) continue;
      times_[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
  }

  void printRatios() const {
    const char* const pairs[][2] = {
        {"fast_float", "from_chars"},
        {"strtod_l", "from_chars"},
        {"TimeReader", "strtod whole"},
    };
    std::printf("\nratios of times (median of the repetitions):\n");
    for (const auto& [kind, texts] : texts()) {
      for (const auto& pair : pairs) {
        const auto measured = times_.find(std::string(pair[0]) + "/" + kind);
        const auto reference = times_.find(std::string(pair[1]) + "/" + kind);
        if (measured == times_.end() || reference == times_.end()) continue;
        std::printf("  %-24s %-12s / %-12s %.3f\n", kind.c_str(), pair[0],
                    pair[1], measured->second / reference->second);
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [kind, texts] : texts()) {
    benchmark::RegisterBenchmark(("from_chars/" + kind).c_str(),
                                 convertAll<fromChars, false>, kind);
    benchmark::RegisterBenchmark(("fast_float/" + kind).c_str(),
                                 convertAll<fastFloat, false>, kind);
    benchmark::RegisterBenchmark(("strtod_l/" + kind).c_str(),
                                 convertAll<strtodL, false>, kind);
    benchmark::RegisterBenchmark(("strtod whole/" + kind).c_str(),
                                 convertAll<strtodWhole, true>, kind);
    benchmark::RegisterBenchmark(("TimeReader/" + kind).c_str(),
                                 convertAll<timeReader, true>, kind);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
