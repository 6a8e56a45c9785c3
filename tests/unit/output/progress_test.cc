/*
 * Checks the exact bytes a progress reporter writes, with a string stream as the terminal, and the
 * wording of the counts. Each reporter lives in an inner block, so its destructor has run before
 * the stream is compared. In the expected text a carriage return goes back to the line start,
 * ESC[K erases from the cursor to the line end and ESC[2K erases the whole line.
 */
#include "output/progress.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>

namespace velmora::output {
namespace {

TEST(ProgressTest, RewritesOneLineAndErasesItOnce) {
  std::ostringstream terminal;
  {
    Progress progress(&terminal);
    EXPECT_TRUE(progress.active());
    progress.show("1 page, 100 items so far");
    // Written over the first text; the ESC[K after it removes what a longer earlier text would
    // leave behind.
    progress.show("2 pages, 150 items so far");
    progress.clear();
    progress.clear();  // nothing shown any more: nothing to erase
    progress.show("again");
  }  // the destructor erases what is shown
  EXPECT_EQ(terminal.str(),
            "\r1 page, 100 items so far\x1b[K\r2 pages, 150 items so far\x1b[K\r\x1b[2K"
            "\ragain\x1b[K\r\x1b[2K");
}

TEST(ProgressTest, WritesNothingWithoutATerminalOrWhenNothingWasShown) {
  std::ostringstream terminal;
  {
    Progress silent;
    EXPECT_FALSE(silent.active());
    silent.show("hidden");
    Progress unused(&terminal);
  }
  EXPECT_EQ(terminal.str(), "");
}

TEST(ProgressTest, AMovedReporterErasesOnlyOnce) {
  std::ostringstream terminal;
  {
    Progress first(&terminal);
    first.show("x");
    // The move takes the terminal away from first, so of the two destructors only the one of
    // second erases.
    Progress second(std::move(first));
    EXPECT_FALSE(first.active());
    first.show("lost");
  }
  EXPECT_EQ(terminal.str(), "\rx\x1b[K\r\x1b[2K");
}

TEST(ProgressTest, CountsPagesAndItems) {
  struct Case {
    const char* name;
    std::size_t pages;
    std::size_t itemsEach;
    const char* want;
  };
  const Case cases[] = {
      {"one page of one", 1, 1, "1 page, 1 message so far"},
      {"one empty page", 1, 0, "1 page, 0 messages so far"},
      {"three pages", 3, 100, "3 pages, 300 messages so far"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageCount count;
    for (std::size_t i = 0; i < c.pages; ++i) count.add(c.itemsEach);
    // Each count picks its own singular: one page with no items reads "1 page, 0 messages".
    EXPECT_EQ(count.describe("message"), c.want);
  }
  EXPECT_EQ(counted(0, "file"), "0 files");
  EXPECT_EQ(counted(1, "file"), "1 file");
}

}  // namespace
}  // namespace velmora::output
