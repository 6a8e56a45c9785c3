/*
 * Checks the reading and writing of durations in Go's notation, down to the nanosecond and out to
 * both ends of the 64-bit range. Parsing is tested on accepted forms and on the exact text of its
 * errors, formatting on its own, and a last test feeds formatted values back to the parser.
 */
#include "support/duration.h"

#include <gtest/gtest.h>

#include "support/error.h"

namespace velmora::support {
namespace {

using std::chrono::hours;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseDuration, AcceptsGoForms) {
  struct Case {
    const char* name;
    const char* text;
    nanoseconds want;
  };
  // Both Unicode characters for micro are accepted, U+00B5 and U+03BC. The smallest value has a
  // magnitude of 2^63, one more than the largest positive count, so it cannot be read as a
  // positive number and then negated. Fraction digits too small to amount to a nanosecond are
  // dropped without an error.
  const Case cases[] = {
      {"seconds", "30s", seconds(30)},
      {"minutes", "15m", minutes(15)},
      {"hours and minutes", "1h30m", minutes(90)},
      {"fractional hours", "1.5h", minutes(90)},
      {"negative", "-5s", seconds(-5)},
      {"explicit plus", "+2m", minutes(2)},
      {"bare zero", "0", nanoseconds(0)},
      {"negative zero", "-0", nanoseconds(0)},
      {"zero with unit", "0s", nanoseconds(0)},
      {"milliseconds", "300ms", milliseconds(300)},
      {"us", "7us", microseconds(7)},
      {"micro sign", "7\u00B5s", microseconds(7)},
      {"greek mu", "7\u03BCs", microseconds(7)},
      {"nanoseconds", "12ns", nanoseconds(12)},
      {"fraction only", ".5s", milliseconds(500)},
      {"point without fraction", "1.s", seconds(1)},
      {"every unit", "1h1m1s1ms1us1ns",
       hours(1) + minutes(1) + seconds(1) + milliseconds(1) + microseconds(1) + nanoseconds(1)},
      {"largest", "9223372036854775807ns", nanoseconds(INT64_MAX)},
      {"smallest", "-9223372036854775808ns", nanoseconds(INT64_MIN)},
      {"long fraction keeps precision", "1.0000000000000000000001s", seconds(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares plain counts, so a failure prints nanoseconds as numbers.
    EXPECT_EQ(parseDuration(c.text).count(), c.want.count());
  }
}

TEST(ParseDuration, RejectsWithGoMessages) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  // A unit runs up to the next digit or point, so a blank or a sign becomes part of it: "1h-5m"
  // fails on the unit "h-". The hour limit follows from the range: 2562048 hours are 9223372800
  // seconds, just above the 9223372036.85 that fit. A byte that is not valid UTF-8 is quoted as an
  // escape.
  const Case cases[] = {
      {"empty", "", "time: invalid duration \"\""},
      {"word", "abc", "time: invalid duration \"abc\""},
      {"sign only", "-", "time: invalid duration \"-\""},
      {"no digits", ".s", "time: invalid duration \".s\""},
      {"missing unit", "1", "time: missing unit in duration \"1\""},
      {"missing unit after unit", "1h30", "time: missing unit in duration \"1h30\""},
      {"unknown unit", "1x", "time: unknown unit \"x\" in duration \"1x\""},
      {"unit with blank", "1 s", "time: unknown unit \" s\" in duration \"1 s\""},
      {"sign inside", "1h-5m", "time: unknown unit \"h-\" in duration \"1h-5m\""},
      {"second sign", "--5s", "time: invalid duration \"--5s\""},
      {"too large", "9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"too many hours", "2562048h", "time: invalid duration \"2562048h\""},
      {"huge number", "99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
      {"invalid utf-8", "\xff", "time: invalid duration \"\\xff\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      parseDuration(c.text);
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.message(), c.want);
    }
  }
}

TEST(FormatDuration, WritesShortestGoForm) {
  struct Case {
    const char* name;
    nanoseconds value;
    const char* want;
  };
  // From one second up, the units below the largest one present are written even when zero, hence
  // "1h0m0s". Below one second a single unit is used, with a fraction if needed: 1200 microseconds
  // give "1.2ms". The smallest value checks again that its magnitude is never held as a positive
  // signed count.
  const Case cases[] = {
      {"zero", nanoseconds(0), "0s"},
      {"seconds", seconds(30), "30s"},
      {"one minute", minutes(1), "1m0s"},
      {"minute and a half", seconds(90), "1m30s"},
      {"one hour", hours(1), "1h0m0s"},
      {"hour and a half", minutes(90), "1h30m0s"},
      {"negative", seconds(-5), "-5s"},
      {"fractional seconds", milliseconds(1500), "1.5s"},
      {"milliseconds", microseconds(1200), "1.2ms"},
      {"microseconds", microseconds(2), "2\u00B5s"},
      {"fractional microseconds", nanoseconds(1100), "1.1\u00B5s"},
      {"nanoseconds", nanoseconds(1), "1ns"},
      {"smallest", nanoseconds(INT64_MIN), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formatDuration(c.value), c.want);
  }
}

TEST(FormatDuration, ReadsBackWhatItWrites) {
  // The mixed value is 1h30m and 7 ns, so its seconds need all nine decimals to survive the round
  // trip. The two extremes would overflow on the slightest rounding outwards.
  const nanoseconds values[] = {nanoseconds(0),         nanoseconds(1100),
                                milliseconds(-1500),    minutes(90) + nanoseconds(7),
                                nanoseconds(INT64_MAX), nanoseconds(INT64_MIN)};
  for (const nanoseconds value : values) {
    SCOPED_TRACE(value.count());
    EXPECT_EQ(parseDuration(formatDuration(value)), value);
  }
}

}  // namespace
}  // namespace velmora::support
