/*
 * Pins the exact text that toJson and toIndentedJson produce for strings, numbers, records, maps
 * and lists, and the errors thrown for numbers JSON cannot express. Table-driven tests run each
 * row under SCOPED_TRACE, so a failure names its row. Two string tests go further: one moves a
 * special character through a long run, the other compares the detail scanners with a plain byte
 * loop on generated text. Inner and Outer serve the record test alone.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

namespace velmora::json {
namespace {

struct Inner {
  std::string Name;
  std::string Address;
};
// IsRead and IsDraft share a type, as do Tags and Labels, but only the second of each pair is left
// out when empty.
struct Outer {
  std::string ID;
  bool IsRead = false;
  bool IsDraft = false;
  std::int64_t Count = 0;
  std::optional<Inner> From;
  List<std::string> Tags;
  List<std::string> Labels;
  std::map<std::string, std::string> Headers;
  Raw Body;
};

}  // namespace

template <>
struct Record<Inner> {
  static constexpr auto fields = std::make_tuple(field("Name", "name", &Inner::Name, kOmitEmpty),
                                                 field("Address", "address", &Inner::Address));
};
template <>
struct Record<Outer> {
  // Record members are written in this tuple order, not sorted as map keys are.
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &Outer::ID), field("IsRead", "isRead", &Outer::IsRead),
      field("IsDraft", "isDraft", &Outer::IsDraft, kOmitEmpty), field("Count", "count", &Outer::Count, kOmitEmpty),
      field("From", "from", &Outer::From, kOmitEmpty), field("Tags", "tags", &Outer::Tags),
      field("Labels", "labels", &Outer::Labels, kOmitEmpty), field("Headers", "headers", &Outer::Headers, kOmitEmpty),
      field("Body", "body", &Outer::Body, kOmitEmpty));
};

namespace {

TEST(JsonString, EscapesEveryRule) {
  struct Case {
    const char* name;
    // A std::string and not a pointer, so that a row can hold a NUL byte; the row of other
    // controls passes its length, 3, for that reason.
    std::string in;
    std::string want;
  };
  // Each invalid byte gets its own replacement: E2 82 without its third byte gives two, the
  // encoded surrogate ED A0 80 gives three. The literal "a\xff\xfe" "b" is split because b would
  // otherwise be read as another hex digit of the escape.
  const Case cases[] = {
      {"plain", "abc", R"("abc")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"named controls", "\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {"other controls", std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
      {"html characters", "<a>&b", R"("\u003ca\u003e\u0026b")"},
      {"line and paragraph separators", "x\u2028y\u2029", R"("x\u2028y\u2029")"},
      {"non-ASCII kept", "Grüße 日本 😀", "\"Grüße 日本 😀\""},
      {"invalid bytes each replaced", "a\xff\xfe" "b", R"("a\ufffd\ufffdb")"},
      {"truncated sequence", "a\xe2\x82", R"("a\ufffd\ufffd")"},
      {"surrogate encoded in UTF-8 is invalid", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"overlong encoding is invalid", "\xc0\xaf", R"("\ufffd\ufffd")"},
      {"delete character kept", "\x7f", "\"\x7f\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toJson(c.in), c.want);
  }
}

TEST(JsonString, EscapesASpecialCharacterAtEveryOffsetOfALongRun) {
  struct Case {
    std::string special;
    std::string escaped;
  };
  // The two-byte letter, the delete character, the space and the tilde must come out unchanged, so
  // the test also catches escaping too much.
  const Case cases[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"},       {"\x01", "\\u0001"},
      {"\x1f", "\\u001f"}, {"<", "\\u003c"}, {">", "\\u003e"},    {"&", "\\u0026"},
      {"\xc3\xa9", "\xc3\xa9"}, {"\xe2\x80\xa8", "\\u2028"}, {"\xff", "\\ufffd"}, {"\x7f", "\x7f"},
      {" ", " "}, {"~", "~"},
  };
  for (const auto& c : cases) {
    // Length stays at 40 filler bytes plus the special character, which moves from the very start
    // to the very end. A scan that takes several bytes at a time is thus tried at each position in
    // its block and in the tail. With at = 3 the input is three a, the special character and 37 z.
    for (std::size_t at = 0; at <= 40; ++at) {
      SCOPED_TRACE(c.escaped + " at " + std::to_string(at));
      const std::string in = std::string(at, 'a') + c.special + std::string(40 - at, 'z');
      std::string expected = "\"";
      expected.append(at, 'a');
      expected += c.escaped;
      expected.append(40 - at, 'z');
      expected += '"';
      EXPECT_EQ(toJson(in), expected);
    }
  }
}

TEST(JsonString, WordAndVectorScansFindTheSameFirstSpecialByteAsAByteScan) {
  // Bytes from 0x80 up stop the scan even though valid text is mostly kept, because they must be
  // decoded before invalid sequences and the U+2028 and U+2029 separators can be told apart.
  const auto special = [](unsigned char c) {
    return c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&';
  };
  // A fixed seed gives the same texts on each run, so the round number printed on failure is
  // enough to reproduce it.
  std::uint32_t seed = 12345;
  const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 69, so the empty text is covered too.
    std::string text(next() % 70, 'x');
    for (auto& ch : text) {
      // Mostly plain ASCII, now and then any byte at all.
      const std::uint32_t r = next();
      // About one byte in sixteen is drawn from 0 to 255; the others fall in 0x20 to 0x7E, which
      // still includes quotes, backslashes and angle brackets.
      ch = static_cast<char>((r >> 8) % 16 == 0 ? (r >> 16) & 0xFF : 0x20 + (r >> 16) % 95);
    }
    const char* begin = text.data();
    const char* end = begin + text.size();
    const char* want = begin;
    while (want < end && !special(static_cast<unsigned char>(*want))) ++want;
    // These compare pointers, so a text without a special byte must yield end.
    ASSERT_EQ(detail::findSpecial(begin, end), want) << round;
    ASSERT_EQ(detail::findSpecialWords(begin, end), want) << round;
  }
}

TEST(JsonNumber, RealsUseShortestDigitsAndExponentOutsideTheRange) {
  struct Case {
    const char* name;
    double in;
    const char* want;
  };
  // Plain notation covers magnitudes from 1e-6 up to, but not including, 1e21. Large whole numbers
  // get the fewest digits that identify the double, then zeros: 2^64 is 18446744073709551616 but
  // is written 18446744073709552000.
  const Case cases[] = {
      {"zero", 0.0, "0"},
      {"whole", 3.0, "3"},
      {"fraction", 0.1, "0.1"},
      {"negative", -2.5, "-2.5"},
      {"small in range", 1e-6, "0.000001"},
      {"below 1e-6", 1e-7, "1e-7"},
      {"below 1e-6 with digits", 1.5e-7, "1.5e-7"},
      {"large in range", 1e20, "100000000000000000000"},
      {"whole below 2^53", 9007199254740991.0, "9007199254740991"},
      {"2^53", 9007199254740992.0, "9007199254740992"},
      {"2^54 needs every digit", 18014398509481984.0, "18014398509481984"},
      {"from 1e17, fewest digits then zeros", 1.0000000000000002e17, "100000000000000020"},
      {"2^64, fewest digits then zeros", 18446744073709551616.0, "18446744073709552000"},
      {"just below 1e21", 9.999999999999999e20, "999999999999999900000"},
      {"negative whole beyond 2^53", -1.2345678901234567e19, "-12345678901234567000"},
      {"negative zero", -0.0, "-0"},
      {"from 1e21", 1e21, "1e+21"},
      {"large with digits", 1.25e22, "1.25e+22"},
      {"negative exponent form", -3e-9, "-3e-9"},
      {"needs seventeen digits", 0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toJson(c.in), c.want);
  }
  // The minimum is spelled as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit integer. Code that negated the value before printing would overflow here.
  EXPECT_EQ(toJson(std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
}

TEST(JsonNumber, NotANumberAndInfinityFail) {
  EXPECT_THROW(toJson(std::numeric_limits<double>::quiet_NaN()), support::Error);
  EXPECT_THROW(toJson(std::numeric_limits<double>::infinity()), support::Error);
  // The same error must come out of a number nested in an object.
  Value v(Object{{"x", Value(-std::numeric_limits<double>::infinity())}});
  EXPECT_THROW(toJson(v), support::Error);
}

TEST(JsonRecord, OmitsEmptyFieldsThatAskForIt) {
  Outer empty;
  EXPECT_EQ(toJson(empty), R"({"id":"","isRead":false,"tags":null})");

  Outer full;
  full.ID = "m1";
  full.IsRead = true;
  full.IsDraft = true;
  full.Count = 2;
  // The optional is filled, so from is written; only the empty name inside it is dropped.
  full.From = Inner{"", "a@example.com"};
  // An empty list that is present gives [], where the default-constructed one above gave null.
  full.Tags = List<std::string>::present();
  full.Labels = {"x,y"};
  full.Headers = {{"Content-Type", "application/json"}};
  // Raw text is not copied as it stands: spaces between tokens go, and angle brackets inside
  // strings are escaped.
  full.Body = Raw{R"({ "a" : [1, 2], "s": "<b> x" })"};
  EXPECT_EQ(toJson(full),
            R"({"id":"m1","isRead":true,"isDraft":true,"count":2,"from":{"address":"a@example.com"},)"
            R"("tags":[],"labels":["x,y"],"headers":{"Content-Type":"application/json"},)"
            R"("body":{"a":[1,2],"s":"\u003cb\u003e x"}})");
}

TEST(JsonMap, KeysInByteOrderAndNestedValues) {
  // Uppercase B sorts before the lowercase keys because bytes are compared.
  const Object o{{"status", "ok"}, {"key", "client_id"}, {"B", 1}, {"list", Array{Value(), true, 1.5}}};
  EXPECT_EQ(toJson(o), R"({"B":1,"key":"client_id","list":[null,true,1.5],"status":"ok"})");
  EXPECT_EQ(toJson(Object{}), "{}");
  EXPECT_EQ(toJson(List<int>{}), "null");
  EXPECT_EQ(toJson(std::vector<int>{}), "[]");
}

TEST(JsonIndent, WritesOneMemberPerLine) {
  // Empty containers stay on one line as [] and {}, and a comes before accounts because a prefix
  // sorts first.
  const Object o{{"accounts", Array{}}, {"empty", Object{}}, {"a", Object{{"b", Array{1, 2}}}}};
  EXPECT_EQ(toIndentedJson(o, 2),
            "{\n  \"a\": {\n    \"b\": [\n      1,\n      2\n    ]\n  },\n  \"accounts\": [],\n  \"empty\": {}\n}");
}

}  // namespace
}  // namespace velmora::json
