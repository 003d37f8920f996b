// Times the reading of time fields that take the general conversion (more
// digits than a double holds exactly, or a large exponent): the tool's
// TimeReader, fed each field whole, against the C library's strtod on the
// same fields in the same run.
//
// usage: tsummary_time_reader_speed [--benchmark_... options]
// Pin it to one quiet processor (taskset -c N); --benchmark_repetitions=9
// gives the ratios of medians.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "summary/time_reader.h"

namespace {

std::string randomDigits(std::mt19937_64& random, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += static_cast<char>('0' + random() % 10);
  }
  if (text.front() == '0') text.front() = '7';
  return text;
}

// The kinds of field, 1000 of each, the same in every run.
std::map<std::string, std::vector<std::string>> makeTexts() {
  std::mt19937_64 random(1);
  std::map<std::string, std::vector<std::string>> kinds;
  char buffer[64];
  for (int i = 0; i < 1000; ++i) {
    // A time printed with all 17 digits: 123456.78901234567.
    std::snprintf(buffer, sizeof buffer, "%.17g",
                  std::uniform_real_distribution<double>(0, 1e6)(random));
    kinds["seventeen digits"].push_back(buffer);
    // Any finite positive double, all 17 digits: 4.9406564584124654e-324
    // to 1.7976931348623157e+308.
    std::snprintf(buffer, sizeof buffer, "%.17g",
                  std::bit_cast<double>(random() % 0x7FF0000000000000));
    kinds["any exponent"].push_back(buffer);
    // 20 to 800 digits with a point among them.
    std::string digits = randomDigits(random, 20 + random() % 781);
    const std::size_t point = 1 + random() % 10;
    kinds["long mantissa"].push_back(digits.substr(0, point) + "." +
                                     digits.substr(point));
    // More digits than are kept, with an exponent.
    digits = randomDigits(random, 1000 + random() % 2000);
    kinds["beyond the kept digits"].push_back(
        digits.substr(0, 1) + "." + digits.substr(1) + "e" +
        std::to_string(static_cast<int>(random() % 600) - 300));
  }
  return kinds;
}

const std::map<std::string, std::vector<std::string>>& texts() {
  static const std::map<std::string, std::vector<std::string>> kinds =
      makeTexts();
  return kinds;
}

double cLibrary(const std::string& text) {
  return std::strtod(text.c_str(), nullptr);
}

double timeReader(const std::string& text) {
  tsummary::TimeReader reader;
  reader.feed(text);
  return reader.value();
}

// Reads each field of `kind` with `convert`.
template <double (*convert)(const std::string&)>
void convertAll(benchmark::State& state, const std::string& kind) {
  const std::vector<std::string>& fields = texts().at(kind);
  for (auto _ : state) {
    for (const std::string& field : fields) {
      benchmark::DoNotOptimize(convert(field));
    }
  }
  state.SetItemsProcessed(state.iterations() *
                          static_cast<std::int64_t>(fields.size()));
}

// Keeps the median of each benchmark's repetitions (or its one run), then
// prints the TimeReader's time over strtod's for each kind.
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
    std::printf("\nTimeReader over strtod (median of the repetitions):\n");
    for (const auto& [kind, fields] : texts()) {
      const auto measured = times_.find("TimeReader/" + kind);
      const auto reference = times_.find("strtod/" + kind);
      if (measured == times_.end() || reference == times_.end()) continue;
      std::printf("  %-24s %.3f\n", kind.c_str(),
                  measured->second / reference->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  for (const auto& [kind, fields] : texts()) {
    benchmark::RegisterBenchmark(("strtod/" + kind).c_str(),
                                 convertAll<cLibrary>, kind);
    benchmark::RegisterBenchmark(("TimeReader/" + kind).c_str(),
                                 convertAll<timeReader>, kind);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatios();
  benchmark::Shutdown();
  return 0;
}
