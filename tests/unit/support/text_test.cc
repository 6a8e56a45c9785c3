/*
 * Pins down three string helpers by comparing exact bytes: cutting to a byte limit, comparing with
 * ASCII-only case folding, and spelling out control characters.
 */
#include "support/text.h"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(Truncate, CutsByBytes) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"at the limit", "abc", 3, "abc"},
      {"one byte over", "abcd", 3, "abc\u2026"},
      {"empty", "", 0, ""},
      {"inside a character", "a\u00e9", 2, "a\xc3\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(truncate(c.text, c.limit), c.want);
  }
}

TEST(EqualIgnoringAsciiCase, FoldsAsciiLettersOnly) {
  EXPECT_TRUE(equalIgnoringAsciiCase("Content-Length", "content-LENGTH"));
  EXPECT_TRUE(equalIgnoringAsciiCase("", ""));
  // The trailing space counts: nothing is trimmed before comparing.
  EXPECT_FALSE(equalIgnoringAsciiCase("chunked", "chunked "));
  EXPECT_FALSE(equalIgnoringAsciiCase("[", "{"));  // 0x5B and 0x7B differ by the case bit but are not letters
  EXPECT_FALSE(equalIgnoringAsciiCase("É", "é"));  // letters beyond ASCII keep their case
}

TEST(ShowControls, EscapesWhatCouldDriveATerminal) {
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  const Case cases[] = {
      {"plain text stays", "Hello, w\u00f6rld \u2014 \\x1b as typed", "Hello, w\u00f6rld \u2014 \\x1b as typed"},
      {"title sequence", "a\x1b]0;pwned\x07" "b", "a\\x1b]0;pwned\\x07b"},
      {"clear screen", "\x1b[2J", "\\x1b[2J"},
      {"bare carriage return", "safe\rEVIL", "safe\\x0dEVIL"},
      {"carriage return ending a line", "one\r\ntwo\r", "one\r\ntwo\\x0d"},
      {"tab and line feed stay", "a\tb\nc", "a\tb\nc"},
      {"NUL and DEL", std::string("x\0y\x7f", 4), "x\\x00y\\x7f"},
      {"C1 controls", "\u009b2J\u0085\u00a0", "\\u009b2J\\u0085\u00a0"},
      {"bytes that are not UTF-8", "\x9b\xc3(\xff", "\\x9b\\xc3(\\xff"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(showControls(c.text), c.want);
  }
}

}  // namespace
}  // namespace velmora::support
