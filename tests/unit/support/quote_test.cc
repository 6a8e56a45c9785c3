#include "support/quote.h"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(Quote, EscapesLikeGo) {
  struct Case {
    const char* name;
    // Held as std::string so that the row built from two bytes, 0x01 and NUL, keeps its NUL.
    std::string text;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "bogus", R"("bogus")"},
      {"empty", "", R"("")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"single quote stays", "it's", R"("it's")"},
      {"named escapes", "\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {"other control", std::string("\x01\x00", 2), R"("\x01\x00")"},
      {"delete", "\x7f", R"("\x7f")"},
      {"printable non-ascii", "caf\u00e9 \u00b5 \U0001F600", "\"caf\u00e9 \u00b5 \U0001F600\""},
      {"non-breaking space", "a\u00a0b", R"("a\u00a0b")"},
      {"format character", "\u200b", R"("\u200b")"},
      {"private use", "\ue000", R"("\ue000")"},
      {"private use plane", "\U000F0000", R"("\U000f0000")"},
      {"invalid byte", "\xff", R"("\xff")"},
      {"truncated sequence", "\xe2\x82", R"("\xe2\x82")"},
      {"encoded surrogate", "\xed\xa0\x80", R"("\xed\xa0\x80")"},
      {"overlong", "\xc0\xaf", R"("\xc0\xaf")"},
      {"encoded replacement char stays", "\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quote(c.text), c.want);
  }
}

TEST(QuoteRune, UsesSingleQuotes) {
  struct Case {
    const char* name;
    char32_t rune;
    const char* want;
  };
  const Case cases[] = {
      {"letter", U'x', "'x'"},
      {"single quote", U'\'', R"('\'')"},
      {"double quote stays", U'"', R"('"')"},
      {"equals", U'=', "'='"},
      {"newline", U'\n', R"('\n')"},
      {"latin-1 byte value", 0xC3, "'\u00c3'"},
      {"c1 control", 0x80, R"('\u0080')"},
      {"no code point", 0x110000, "'\ufffd'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteRune(c.rune), c.want);
  }
}

TEST(QuoteBackquoted, FallsBackToDoubleQuotes) {
  struct Case {
    const char* name;
    std::string text;
    const char* want;
  };
  // A backquote forces double quotes but needs no escape inside them.
  const Case cases[] = {
      {"plain", "bogus", "`bogus`"},    {"tab allowed", "a\tb", "`a\tb`"},      {"backquote", "a`b", "\"a`b\""},
      {"newline", "a\nb", R"("a\nb")"}, {"invalid utf-8", "\xff", R"("\xff")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quoteBackquoted(c.text), c.want);
  }
}

}  // namespace
}  // namespace velmora::support
