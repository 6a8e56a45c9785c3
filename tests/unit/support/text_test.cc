/*
 * Checks that truncate cuts at a byte limit and marks the cut with an ellipsis.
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
  // The ellipsis comes on top of the limit, and a cut may split a character, leaving \xc3.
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

}  // namespace
}  // namespace velmora::support
