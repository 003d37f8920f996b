#include "summary/time_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tsummary {
namespace {

using namespace std::string_view_literals;

const double kInfinity = std::numeric_limits<double>::infinity();

// Feeds `text` in the pieces that start at each of `cuts` (ascending).
double readInPieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  TimeReader reader;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.feed(text.substr(from, cut - from));
    from = cut;
  }
  reader.feed(text.substr(from));
  return reader.value();
}

double readWhole(std::string_view text) { return readInPieces(text, {}); }

// Doubles compared bit for bit: 0 and -0 differ, and so would two NaNs.
void expectSameBits(double actual, double expected, std::string_view what) {
  EXPECT_EQ(std::bit_cast<std::uint64_t>(actual),
            std::bit_cast<std::uint64_t>(expected))
      << what << ": " << actual << " instead of " << expected;
}

TEST(TimeReader, ReadsTheSameInAnyPieces) {
  struct Case {
    std::string_view text;
    double value;
    std::size_t taken;  // when fed whole
  } cases[] = {
      {"0.5", 0.5, 3},
      {"12.5abc", 12.5, 4},
      {"1.2.3", 1.2, 3},
      {"0x10", 0.0, 1},
      {"1e3", 1000.0, 3},
      {"1E+2", 100.0, 4},
      {"2.5e-3", 0.0025, 6},
      {"7e0012x", 7e12, 6},
      {"1e", 1.0, 2},
      {"1e+", 1.0, 3},
      {"1e-x", 1.0, 3},
      {"1ee5", 1.0, 2},
      {"1e5.5", 1e5, 3},
      {"1e-+5", 1.0, 3},
      {"5.", 5.0, 2},
      {".25", 0.25, 3},
      {"+7", 7.0, 2},
      {"-7.5", -7.5, 4},
      {"-.5e1", -5.0, 5},
      {"\t\n\v\f\r1.0\t5", 1.0, 8},
      {"\t-\t1", -0.0, 2},
      {"+-1", 0.0, 1},
      {" 7", 0.0, 0},
      {"", 0.0, 0},
      {"abc", 0.0, 0},
      {"e5", 0.0, 0},
      {"-", -0.0, 1},
      {"-.e5", -0.0, 2},
      {"-0", -0.0, 2},
      {"000.000e999", 0.0, 11},
      {"INF", 0.0, 0},
      {"0.1", 0.1, 3},
      {"00000000000000000000123.4560000000000000000000", 123.456, 46},
      {"1e-310", 1e-310, 6},
      {"1e-400", 0.0, 6},
      {"-1e-400", -0.0, 7},
      {"2.4703282292062327e-324", 0.0, 23},
      {"2.4703282292062328e-324", 4.9406564584124654e-324, 23},
      {"1.7976931348623157e308", 1.7976931348623157e308, 22},
      {"1.7976931348623158e308", 1.7976931348623157e308, 22},
      {"1.7976931348623159e308", kInfinity, 22},
      {"1e309", kInfinity, 5},
      {"-1.8e308", -kInfinity, 8},
      {"0.001e99999999999999999999", kInfinity, 26},
      {"1000e-99999999999999999999", 0.0, 26},
      {"9007199254740993", 9007199254740992.0, 16},
      {"9007199254740995", 9007199254740996.0, 16},
      {"2.2250738585072011e-308", 2.225073858507201e-308, 23},
      {"\x80" "1", 0.0, 0},
      {"1\0" "2"sv, 1.0, 1},
  };
  for (const Case& c : cases) {
    TimeReader whole;
    EXPECT_EQ(whole.feed(c.text), c.taken) << c.text;
    expectSameBits(whole.value(), c.value, c.text);
    for (std::size_t cut = 0; cut <= c.text.size(); ++cut) {
      expectSameBits(readInPieces(c.text, {cut}), c.value, c.text);
    }
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) everyByte.push_back(cut);
    expectSameBits(readInPieces(c.text, everyByte), c.value, c.text);
  }
}

// Texts far longer than the digits kept: their value is known exactly.
TEST(TimeReader, ReadsTextsOfAnyLength) {
  const std::string million(1'000'000, '0');
  struct Case {
    std::string text;
    double value;
  } cases[] = {
      {"1" + million + "e-1000000", 1.0},
      {"1" + million + "e-" + million + "1000000", 1.0},
      {"0." + million + "1e1000000", 0.1},
      {"-0." + million + "15e1000001", -1.5},
      {"1" + million, kInfinity},
      {"0." + million + "1", 0.0},
      {"-0." + million + "1", -0.0},
      {std::string(1'000'000, '9') + "e-999999", 10.0},
      {"0.1" + million + "1", 0.1},
      {"1." + million + "e" + million, 1.0},
      // 2^53 + 1 is halfway between two doubles: only the far digit tips it.
      {"9007199254740993." + million, 9007199254740992.0},
      {"9007199254740993." + million + "1", 9007199254740994.0},
      {"9007199254740992." + std::string(1'000'000, '9'), 9007199254740992.0},
  };
  for (const Case& c : cases) {
    const std::string what = c.text.substr(0, 20) + "...";
    expectSameBits(readWhole(c.text), c.value, what);
    expectSameBits(readInPieces(c.text, {1, 2, c.text.size() / 2,
                                         c.text.size() - 2}),
                   c.value, what);
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < c.text.size(); ++cut) everyByte.push_back(cut);
    expectSameBits(readInPieces(c.text, everyByte), c.value, what);
  }
}

// The C library's strtod is correctly rounded too, and reads these decimal
// texts by the same grammar.
TEST(TimeReader, AgreesWithTheCLibraryOnRandomTexts) {
  std::mt19937_64 random(5);
  auto digits = [&random](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
      text.push_back(static_cast<char>('0' + random() % 10));
    }
    return text;
  };
  // Mostly short texts, some longer than the digits kept.
  auto length = [&random] {
    return random() % 8 == 0 ? random() % 1200 : random() % 25;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text(1, "+-"[random() % 2]);
    text += digits(length());
    if (random() % 2) text.append(".").append(digits(length()));
    if (text.find_first_of("0123456789") == std::string::npos) text += '5';
    if (random() % 2) {
      text += "eE"[random() % 2];
      text += "+-"[random() % 2];
      text += std::to_string(random() % 700);
    }
    const double expected = std::strtod(text.c_str(), nullptr);
    expectSameBits(readWhole(text), expected, text);
    expectSameBits(readInPieces(text, {random() % (text.size() + 1)}), expected,
                   text);
  }
}

// The exact decimal text of a value halfway between two neighbouring
// doubles needs up to 768 significant digits. Exactly halfway, a reading
// must round to the neighbour with an even last bit; the least bit more or
// less, far beyond the digits kept, must decide it.
TEST(TimeReader, RoundsHalfwayTextsByTheirLastDigits) {
  using Wide = long double;
  if (std::numeric_limits<Wide>::digits < 54 ||
      std::numeric_limits<Wide>::min_exponent >
          std::numeric_limits<double>::min_exponent - 60) {
    GTEST_SKIP() << "long double cannot hold a double's halfway points";
  }
  std::mt19937_64 random(9);
  std::vector<double> lows = {0.0, std::numeric_limits<double>::denorm_min(),
                              std::numeric_limits<double>::min(),
                              std::numeric_limits<double>::max(), 1.0};
  while (lows.size() < 2000) {
    // Uniform over the bit patterns of finite positive doubles, subnormals
    // included.
    const std::uint64_t bits = random() % 0x7FF0000000000000;
    lows.push_back(std::bit_cast<double>(bits));
  }
  for (double low : lows) {
    const double high = std::nextafter(low, kInfinity);
    // Past the largest double, the next one would be 2^1024.
    const Wide wideHigh =
        std::isinf(high) ? std::ldexp(Wide{1}, 1024) : Wide{high};
    const Wide halfway = (Wide{low} + wideHigh) / 2;
    char exact[1300];
    // glibc prints the exact decimal expansion; 1100 digits hold it all.
    std::snprintf(exact, sizeof exact, "%.1100Le", halfway);
    const std::string text = exact;
    const std::size_t mark = text.find('e');
    const std::string mantissa = text.substr(0, mark);
    const std::string exponent = text.substr(mark);

    const double even =
        std::bit_cast<std::uint64_t>(low) % 2 == 0 ? low : high;
    // The halfway text less one unit in a place beyond its exact digits.
    std::string below = mantissa;
    const std::size_t last = below.find_last_not_of('0');
    below[last] = static_cast<char>(below[last] - 1);
    std::replace(below.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                 below.end(), '0', '9');
    const struct {
      std::string text;
      double value;
    } cases[] = {
        {mantissa + exponent, even},
        {mantissa + "1" + exponent, high},
        {below + exponent, low},
    };
    for (const auto& c : cases) {
      expectSameBits(readWhole(c.text), c.value, c.text);
      expectSameBits(readInPieces(c.text, {random() % (c.text.size() + 1)}),
                     c.value, c.text);
    }
  }
}

// The exact decimal expansion of n * 2^power, as digits (no trailing 0
// unless the value is 0) and the power of ten they stand over: a big
// integer in base 10^9, multiplied by 2s or by 5s (n * 2^-k = n * 5^k /
// 10^k). It shares nothing with the conversion under test, nor with the
// platform's.
struct Decimal {
  std::string digits;
  int exponent;  // the value is digits * 10^exponent
};

Decimal exactDecimal(std::uint64_t n, int power) {
  constexpr std::uint32_t kBase = 1'000'000'000;
  std::vector<std::uint32_t> limbs;  // least significant first
  for (; n != 0; n /= kBase) limbs.push_back(static_cast<std::uint32_t>(n % kBase));
  auto multiply = [&limbs](std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::uint32_t& limb : limbs) {
      carry += std::uint64_t{limb} * factor;
      limb = static_cast<std::uint32_t>(carry % kBase);
      carry /= kBase;
    }
    if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
  };
  for (int i = 0; i < power; ++i) multiply(2);
  for (int i = 0; i < -power; ++i) multiply(5);
  Decimal result{limbs.empty() ? "0" : "", std::min(power, 0)};
  for (std::size_t i = limbs.size(); i-- > 0;) {
    std::string limb = std::to_string(limbs[i]);
    if (i + 1 != limbs.size()) limb.insert(0, 9 - limb.size(), '0');
    result.digits += limb;
  }
  while (result.digits.size() > 1 && result.digits.back() == '0') {
    result.digits.pop_back();
    ++result.exponent;
  }
  return result;
}

// The same number written three ways: digits then exponent, one digit
// before the point, and behind `zeros` zeros after "0.".
std::vector<std::string> spellings(const std::string& digits, long long exponent,
                                   std::size_t zeros) {
  const long long size = static_cast<long long>(digits.size());
  const long long scientific = exponent + size - 1;
  return {
      digits + "e" + std::to_string(exponent),
      digits.substr(0, 1) + "." + digits.substr(1) + "E" +
          (scientific >= 0 ? "+" : "") + std::to_string(scientific),
      "0." + std::string(zeros, '0') + digits + "e" +
          std::to_string(exponent + size + static_cast<long long>(zeros)),
  };
}

// Every double near the edges, and random ones, each with the next one up:
// the exact decimal text of the lower one, of the point halfway between
// them, and of that point plus or less a unit far beyond it, with few
// digits and with thousands (beyond the digits kept), read whole and in
// pieces.
TEST(TimeReader, ReadsTheExactNeighbourhoodOfDoubles) {
  std::vector<std::uint64_t> lows = {
      0x0000000000000000,  // 0, below the least subnormal
      0x0000000000000001, 0x0000000000000002, 0x0000000000000003,
      0x000FFFFFFFFFFFFE,
      0x000FFFFFFFFFFFFF,  // the largest subnormal, below the least normal
      0x0010000000000000, 0x0010000000000001,
      0x3FEFFFFFFFFFFFFF,  // below 1, where the step doubles
      0x3FF0000000000000, 0x433FFFFFFFFFFFFF, 0x4340000000000000,
      0x7FEFFFFFFFFFFFFE,
      0x7FEFFFFFFFFFFFFF,  // the largest double, below 2^1024
  };
  const std::size_t edges = lows.size();
  std::mt19937_64 random(11);
  while (lows.size() < 400) lows.push_back(random() % 0x7FF0000000000000);
  // The edges with either sign, the random ones with one of them.
  for (std::size_t index = 0; index < lows.size() + edges; ++index) {
    const bool edge = index < 2 * edges;
    const std::uint64_t low = lows[edge ? index / 2 : index - edges];
    const bool negative = edge ? index % 2 == 1 : random() % 2 == 1;
    const std::uint64_t high = low + 1;  // 2^1024 above the largest: infinity
    // low is m * 2^power, the point halfway (2m + 1) * 2^(power - 1).
    const std::uint64_t field = low >> 52;
    const std::uint64_t m = (low & 0x000FFFFFFFFFFFFF) | (field ? 1ull << 52 : 0);
    const int power = (field ? static_cast<int>(field) : 1) - 1075;
    const Decimal exact = exactDecimal(m, power);
    const Decimal halfway = exactDecimal(2 * m + 1, power - 1);
    const std::uint64_t even = low % 2 == 0 ? low : high;
    for (std::size_t far : {std::size_t{30}, std::size_t{3000}}) {
      std::string less = halfway.digits;
      less.back() = static_cast<char>(less.back() - 1);
      const long long farExponent = halfway.exponent - static_cast<long long>(far);
      const struct {
        std::string digits;
        long long exponent;
        std::uint64_t bits;
      } numbers[] = {
          {exact.digits + std::string(far, '0'), exact.exponent - static_cast<long long>(far), low},
          {halfway.digits, halfway.exponent, even},
          {halfway.digits + std::string(far - 1, '0') + "1", farExponent, high},
          {less + std::string(far, '9'), farExponent, low},
      };
      for (const auto& number : numbers) {
        const double value = std::bit_cast<double>(
            number.bits | (negative ? 0x8000000000000000 : 0));
        for (const std::string& spelling :
             spellings(number.digits, number.exponent, far)) {
          const std::string text = (negative ? "-" : "") + spelling;
          const std::string what = text.substr(0, 40) + "... of " +
                                   std::to_string(text.size()) + " bytes";
          expectSameBits(readWhole(text), value, what);
          std::vector<std::size_t> cuts;
          for (int i = 0; i < 5; ++i) cuts.push_back(random() % (text.size() + 1));
          std::sort(cuts.begin(), cuts.end());
          expectSameBits(readInPieces(text, cuts), value, what);
          if (edge && far < 100) {
            std::vector<std::size_t> everyByte;
            for (std::size_t cut = 1; cut < text.size(); ++cut) everyByte.push_back(cut);
            expectSameBits(readInPieces(text, everyByte), value, what);
          }
        }
      }
    }
  }
}

// Exponents at and far past the limits of a double, with their bits.
TEST(TimeReader, ReadsExponentsAtAndPastTheLimits) {
  const std::string zeros(5000, '0');
  const struct {
    std::string text;
    std::uint64_t bits;
  } cases[] = {
      {"1e-324", 0x0000000000000000},
      {"-1e-324", 0x8000000000000000},
      {"2.4703282292062327e-324", 0x0000000000000000},
      {"2.4703282292062328e-324", 0x0000000000000001},
      {"3e-324", 0x0000000000000001},
      {"7.4109846876186982e-324", 0x0000000000000002},
      {"4.9406564584124654e-324", 0x0000000000000001},
      {"2.2250738585072009e-308", 0x000FFFFFFFFFFFFF},
      {"2.2250738585072014e-308", 0x0010000000000000},
      {"1e-400", 0x0000000000000000},
      {"1e23", 0x44B52D02C7E14AF6},
      {"1.7976931348623157e308", 0x7FEFFFFFFFFFFFFF},
      {"1.797693134862315807937289714053034e308", 0x7FEFFFFFFFFFFFFF},
      {"1.797693134862315807937289714053035e308", 0x7FF0000000000000},
      {"-1.8e308", 0xFFF0000000000000},
      {"1e309", 0x7FF0000000000000},
      {"0.1e310", 0x7FF0000000000000},
      {"10e-325", 0x0000000000000000},
      {"1e9223372036854775807", 0x7FF0000000000000},
      {"1e99999999999999999999999999999999", 0x7FF0000000000000},
      {"-1e-99999999999999999999999999999999", 0x8000000000000000},
      {"0e99999999999999999999999999999999", 0x0000000000000000},
      {"1" + zeros + "e-4692", 0x7FE1CCF385EBC8A0},
      {"0." + zeros + "1e5000", 0x3FB999999999999A},
      {"0." + zeros + "17976931348623157e5309", 0x7FEFFFFFFFFFFFFF},
      {"0." + zeros + "49406564584124654e4677", 0x0000000000000001},
  };
  for (const auto& c : cases) {
    const std::string what = c.text.substr(0, 40);
    expectSameBits(readWhole(c.text), std::bit_cast<double>(c.bits), what);
    expectSameBits(readInPieces(c.text, {1, c.text.size() / 2, c.text.size() - 1}),
                   std::bit_cast<double>(c.bits), what);
  }
}

}  // namespace
}  // namespace tsummary
