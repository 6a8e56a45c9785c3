/*
 * Converts between durations and texts such as "1h30m0s". Parsing reads an optional sign and then
 * number and unit pairs, summing them as unsigned nanoseconds and applying the sign at the end.
 * formatDuration works the other way round, filling a buffer from its end, so its parts are put in
 * reverse reading order; formatSeconds builds its text forwards from whole seconds. Magnitudes are
 * held unsigned because the most negative value has no positive signed counterpart.
 */
#include "support/duration.h"

#include <cstdint>
#include <optional>

#include "support/error.h"
#include "support/quote.h"

namespace velmora::support {
namespace {

constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // the magnitude of the most negative value

std::optional<std::uint64_t> unitNanoseconds(std::string_view unit) {
  if (unit == "ns") return 1;
  // The micro sign and the Greek letter mu look alike but are different code points; both are
  // accepted, and formatDuration writes the first.
  if (unit == "us" || unit == "\u00B5s" || unit == "\u03BCs") return 1'000;
  if (unit == "ms") return 1'000'000;
  if (unit == "s") return 1'000'000'000;
  if (unit == "m") return 60'000'000'000;
  if (unit == "h") return 3'600'000'000'000;
  return std::nullopt;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes leading digits; nullopt when the number passes 2^63.
std::optional<std::uint64_t> leadingInt(std::string_view& s) {
  std::uint64_t x = 0;
  std::size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // Checked before multiplying, so that x * 10 plus a digit cannot wrap around 64 bits; the
    // check after it catches what still lands above 2^63.
    if (x > kLimit / 10) return std::nullopt;
    x = x * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (x > kLimit) return std::nullopt;
  }
  s.remove_prefix(i);
  return x;
}

// Stands for digits / scale: ".25" gives 25 and 100.
struct Fraction {
  std::uint64_t digits = 0;
  double scale = 1;
};

// Consumes leading digits after a decimal point; past 2^63 further digits only
// lose precision, they are not an error.
Fraction leadingFraction(std::string_view& s) {
  Fraction f;
  bool overflow = false;
  std::size_t i = 0;
  for (; i < s.size() && isDigit(s[i]); ++i) {
    // The loop still steps over the remaining digits, so that they are consumed and not taken for
    // the start of the unit.
    if (overflow) continue;
    if (f.digits > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    const std::uint64_t y = f.digits * 10 + static_cast<std::uint64_t>(s[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    f.digits = y;
    f.scale *= 10;
  }
  s.remove_prefix(i);
  return f;
}

// A duration's text, written from its end: the digits of a number come out lowest first.
class BackwardText {
 public:
  void put(char c) { buf_[--at_] = c; }
  void put(std::string_view s) {
    at_ -= s.size();
    s.copy(buf_ + at_, s.size());
  }
  void putInt(std::uint64_t v) {
    // Runs at least once, so that zero is written as "0".
    do {
      put(static_cast<char>('0' + v % 10));
      v /= 10;
    } while (v > 0);
  }
  // Writes the fraction v / 10^precision without trailing zeros (and without the
  // point when it is zero); returns the integer part.
  std::uint64_t putFraction(std::uint64_t v, int precision) {
    bool print = false;
    for (int i = 0; i < precision; ++i) {
      const auto digit = static_cast<char>('0' + v % 10);
      // The lowest digits come first, so zeros are skipped until a nonzero digit appears. With v =
      // 1500000 and precision 6, five zeros are dropped, "5" and the point are written, and 1 is
      // returned.
      print = print || digit != '0';
      if (print) put(digit);
      v /= 10;
    }
    if (print) put('.');
    return v;
  }
  std::string text() const { return std::string(buf_ + at_, sizeof buf_ - at_); }

 private:
  char buf_[32];  // the longest text, "-2562047h47m16.854775808s", takes 25
  std::size_t at_ = sizeof buf_;
};

}  // namespace

std::chrono::nanoseconds parseDuration(std::string_view text) {
  const std::string_view orig = text;
  const auto invalid = [&] { return Error("time: invalid duration " + quote(orig)); };
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // The one number allowed without a unit. The sign is already gone, so "-0" and "+0" pass too.
  if (s == "0") return std::chrono::nanoseconds{0};
  if (s.empty()) throw invalid();

  std::uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || isDigit(s[0]))) throw invalid();
    // Comparing sizes tells a missing number from a zero. Thus ".5s" and "1.s" are both valid,
    // while a point with no digit on either side is not.
    const std::size_t before = s.size();
    const std::optional<std::uint64_t> whole = leadingInt(s);
    if (!whole) throw invalid();
    const bool hasWhole = before != s.size();

    Fraction fraction;
    bool hasFraction = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      const std::size_t afterPoint = s.size();
      fraction = leadingFraction(s);
      hasFraction = afterPoint != s.size();
    }
    if (!hasWhole && !hasFraction) throw invalid();

    // The unit runs up to the next digit or point, so "1h30m" splits into 1 h and 30 m. A space or
    // an inner sign becomes part of the unit and fails the lookup.
    std::size_t unitLength = 0;
    while (unitLength < s.size() && s[unitLength] != '.' && !isDigit(s[unitLength])) ++unitLength;
    if (unitLength == 0) throw Error("time: missing unit in duration " + quote(orig));
    const std::string_view unitText = s.substr(0, unitLength);
    s.remove_prefix(unitLength);
    const std::optional<std::uint64_t> unit = unitNanoseconds(unitText);
    if (!unit) throw Error("time: unknown unit " + quote(unitText) + " in duration " + quote(orig));

    // Dividing the limit keeps the product below from wrapping.
    if (*whole > kLimit / *unit) throw invalid();
    std::uint64_t value = *whole * *unit;
    // For "1.5h" this adds 5 * (3.6e12 / 10) = 1.8e12 ns, half an hour.
    if (fraction.digits > 0) {
      // A double is exact enough here: the fraction of the largest unit is below 3.6e12 ns.
      value += static_cast<std::uint64_t>(static_cast<double>(fraction.digits) *
                                          (static_cast<double>(*unit) / fraction.scale));
      if (value > kLimit) throw invalid();
    }
    total += value;
    if (total > kLimit) throw invalid();
  }
  // Negates in unsigned arithmetic, so that a total of exactly 2^63 becomes the most negative
  // count; without the minus sign that total is refused below.
  if (negative) return std::chrono::nanoseconds{static_cast<std::int64_t>(~total + 1)};
  if (total > kLimit - 1) throw invalid();
  return std::chrono::nanoseconds{static_cast<std::int64_t>(total)};
}

std::string formatDuration(std::chrono::nanoseconds duration) {
  const std::int64_t d = duration.count();
  std::uint64_t u = static_cast<std::uint64_t>(d);
  // Negating d itself would overflow for the most negative value.
  if (d < 0) u = ~u + 1;

  BackwardText out;
  if (u < 1'000'000'000) {
    // Below a second the unit shrinks instead: 1.2ms, 3µs, 7ns.
    if (u == 0) return "0s";
    int precision = 0;
    if (u < 1'000) {
      out.put("ns");
    } else if (u < 1'000'000) {
      precision = 3;
      out.put("\u00B5s");
    } else {
      precision = 6;
      out.put("ms");
    }
    // putFraction writes the decimals and returns the whole part, which putInt then places in
    // front: 1200000 ns with precision 6 gives "1.2ms". Precision 0 writes no point.
    out.putInt(out.putFraction(u, precision));
  } else {
    out.put('s');
    u = out.putFraction(u, 9);
    // Seconds are written even when zero, and minutes whenever hours are: 5400 s puts 0 s, then 90
    // % 60 = 30 m, then 1 h, giving "1h30m0s".
    out.putInt(u % 60);
    u /= 60;
    if (u > 0) {
      out.put('m');
      out.putInt(u % 60);
      u /= 60;
      // Hours are the largest unit: days differ in length.
      if (u > 0) {
        out.put('h');
        out.putInt(u);
      }
    }
  }
  if (d < 0) out.put('-');
  return out.text();
}

std::string formatSeconds(std::chrono::seconds duration) {
  const std::int64_t d = duration.count();
  std::uint64_t u = static_cast<std::uint64_t>(d);
  if (d < 0) u = ~u + 1;
  std::string out = d < 0 ? "-" : "";
  // From an hour up the minutes test holds as well, so 3600 s gives "1h0m0s".
  if (u >= 3600) out += std::to_string(u / 3600) + "h";
  if (u >= 60) out += std::to_string(u / 60 % 60) + "m";
  return out + std::to_string(u % 60) + "s";
}

}  // namespace velmora::support
