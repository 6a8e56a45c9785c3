/*
 * Covers both directions of URL query handling: escaping and encoding fields, then parsing,
 * decoding and looking them up. Parsing is lenient, dropping a malformed pair and keeping its
 * neighbours, while percentDecode rejects the whole input with nullopt. The lookup test feeds on
 * parseQuery's result, so a parsing fault can surface there too.
 */
#include "support/url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace velmora::support {
namespace {

TEST(QueryEscape, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {"unreserved kept", "AZaz09-_.~", "AZaz09-_.~"},
      {"blank as plus", "a b", "a+b"},
      {"reserved escaped upper-case", "http://localhost:8765/callback", "http%3A%2F%2Flocalhost%3A8765%2Fcallback"},
      {"plus and percent escaped", "+%&=", "%2B%25%26%3D"},
      {"utf-8 bytes escaped", "é", "%C3%A9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(queryEscape(c.in), c.want);
  }
}

TEST(EncodeQuery, NamesInByteOrder) {
  // The multimap sorts by byte value, so "Z" (0x5A) comes before "a" (0x61) whatever the insertion
  // order. An empty value still gets its equals sign.
  const std::multimap<std::string, std::string> fields{{"scope", "a b"}, {"code", "x/y"}, {"Z", "1"}, {"a", ""}};
  EXPECT_EQ(encodeQuery(fields), "Z=1&a=&code=x%2Fy&scope=a+b");
  EXPECT_EQ(encodeQuery({}), "");
}

TEST(ParseQuery, Cases) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    const char* in;
    Pairs want;
  };
  // Pairs keep their input order and are split at the first equals sign, so "a=b=c" gives the
  // value "b=c". A semicolon is no separator: "a=1;b=2" is one segment and is dropped whole.
  const Case cases[] = {
      {"plain pairs in order", "code=abc&state=x", {{"code", "abc"}, {"state", "x"}}},
      {"plus and escapes decoded", "e=a+b%20c%2B", {{"e", "a b c+"}}},
      {"repeated name kept twice", "a=1&a=2", {{"a", "1"}, {"a", "2"}}},
      {"name without equals has empty value", "flag&b=", {{"flag", ""}, {"b", ""}}},
      {"empty pairs skipped", "&&a=1&", {{"a", "1"}}},
      {"bad escape skips the pair", "state=%zz&code=1&x=%4", {{"code", "1"}}},
      {"semicolon skips the pair", "a=1;b=2&c=3", {{"c", "3"}}},
      {"value may hold equals", "a=b=c", {{"a", "b=c"}}},
      {"empty", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parseQuery(c.in), c.want);
  }
}

TEST(PercentDecode, Cases) {
  struct Case {
    const char* name;
    const char* in;
    PlusSign plus;
    std::optional<std::string> want;
  };
  // The plus setting affects a literal plus, not one produced from %2B. Empty input decodes to an
  // empty string, which differs from the nullopt of a failed decode.
  const Case cases[] = {
      {"escapes in either case", "%2f%2F%41", PlusSign::kKept, "//A"},
      {"plus as a blank", "a+b", PlusSign::kBlank, "a b"},
      {"plus kept in a path", "a+b", PlusSign::kKept, "a+b"},
      {"escaped plus stays a plus", "%2B", PlusSign::kBlank, "+"},
      {"a zero byte", "a%00b", PlusSign::kKept, std::string("a\0b", 3)},
      {"escape cut short", "ab%4", PlusSign::kKept, std::nullopt},
      {"lone percent", "%", PlusSign::kKept, std::nullopt},
      {"not hex", "%zz", PlusSign::kBlank, std::nullopt},
      {"empty", "", PlusSign::kBlank, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(percentDecode(c.in, c.plus), c.want);
  }
}

TEST(FirstValue, FirstOrEmpty) {
  const auto pairs = parseQuery("a=1&a=2&b=3");
  EXPECT_EQ(firstValue(pairs, "a"), "1");
  EXPECT_EQ(firstValue(pairs, "b"), "3");
  // A missing name gives the same empty string as a name with an empty value, so callers can't
  // tell the two apart here.
  EXPECT_EQ(firstValue(pairs, "c"), "");
}

}  // namespace
}  // namespace velmora::support
