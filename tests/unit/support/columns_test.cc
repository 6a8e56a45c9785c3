/*
 * Checks that tab-separated cells come out padded with blanks to a common width per column, within
 * each run of lines that have tabs.
 */
#include "support/columns.h"

#include <gtest/gtest.h>

namespace velmora::support {
namespace {

TEST(AlignColumns, Cases) {
  struct Case {
    const char* name;
    const char* in;
    const char* want;
  };
  // In the first case the widest cell, aaa, makes the column 3 + 2 = 5 wide, so a gets four
  // blanks.
  const Case cases[] = {
      {"widest cell plus two", "a\tbb\tc\naaa\tb\tc\n", "a    bb  c\naaa  b   c\n"},
      {"last column unpadded", "x\tlong-last\ny\ts\n", "x  long-last\ny  s\n"},
      {"non-ASCII counted in code points", "ü\tb\nab\tc\n", "ü   b\nab  c\n"},
      {"line without tab ends the block", "a\tb\nplain\nccc\td\n", "a  b\nplain\nccc  d\n"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(alignColumns(c.in), c.want);
  }
}

}  // namespace
}  // namespace velmora::support
