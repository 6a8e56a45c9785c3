/*
 * Checks how alias text is split into words and how those words replace the first word of a
 * command line. The splitter reports an unclosed quote as an error, whereas the expansion returns
 * the line unchanged when the config or the alias is of no use. The expansion tests share one
 * directory and write their config before they call expandAlias.
 */
#include "cli/alias.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "config/config.h"
#include "config/path.h"
#include "support/error.h"

namespace velmora::cli {
namespace {

using Words = std::vector<std::string>;

TEST(ShellSplit, Cases) {
  struct Case {
    const char* name;
    std::string in;
    Words want;
  };
  // Quotes join their text to the word around them, so ab"c d"e is one word. A backslash escapes
  // nothing: in \'x' it stays, the quote still opens a group, and the word is \x.
  const Case cases[] = {
      {"single blanks", "mail list --unread", {"mail", "list", "--unread"}},
      {"repeated, leading and trailing blanks", "  mail   list  --unread ", {"mail", "list", "--unread"}},
      {"tabs and line feeds split", "a\tb\nc", {"a", "b", "c"}},
      {"carriage return is ordinary", "a\rb c", {"a\rb", "c"}},
      {"other white space is ordinary", "a\u00a0b", {"a\u00a0b"}},
      {"only blanks", "   ", {}},
      {"empty", "", {}},
      {"single-quoted group", "x 'a b'", {"x", "a b"}},
      {"double-quoted group keeps the other quote", "\"it's here\"", {"it's here"}},
      {"empty quotes make an empty word", "'' \"\" x", {"", "", "x"}},
      {"quotes inside a word", "ab\"c d\"e", {"abc de"}},
      {"backslash is ordinary", "a\\ b \\'x'", {"a\\", "b", "\\x"}},
      {"line feed inside quotes kept", "'a\nb'", {"a\nb"}},
      {"non-ASCII kept", "mail list --search 'Grüße über'", {"mail", "list", "--search", "Grüße über"}},
      {"invalid bytes read as U+FFFD", "a\xff b\xc3", {"a\uFFFD", "b\uFFFD"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shellSplit(c.in), c.want);
  }
}

TEST(ShellSplit, UnterminatedQuote) {
  // The other kind of quote does not close a group: in a 'b" the single quote is still open at the
  // end.
  for (const char* in : {"mail \"list", "'", "a 'b\"", "x\"y'z"}) {
    SCOPED_TRACE(in);
    try {
      shellSplit(in);
      FAIL() << "no error";
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), "unterminated quote in alias");
    }
  }
}

// The suite owns one configuration file.
class ExpandAlias : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // mkdtemp writes the final name into its argument, so this must be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/velmora-alias-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }
  // The temporary stream closes at the end of the statement, so the text is written out before
  // expandAlias reads it.
  static void writeConfig(const std::string& text) { std::ofstream(dir_ + "/config.json") << text; }
  static std::string dir_;
};
std::string ExpandAlias::dir_;

TEST_F(ExpandAlias, Cases) {
  writeConfig(R"({"aliases": {
      "unread": "mail list --unread",
      "mail": "version",
      "blank": "   ",
      "broken": "mail \"list",
      "chain": "unread --top 1",
      "empty-word": "config set client_id ''"}})");
  struct Case {
    const char* name;
    Words in;
    Words want;
  };
  // Only the first word is looked up, and the result is not looked up again: chain stops at unread
  // --top 1. An alias that yields no words keeps its name on the line.
  const Case cases[] = {
      {"flags after the alias stay after", {"unread", "--top", "5"}, {"mail", "list", "--unread", "--top", "5"}},
      {"alias named like a command wins", {"mail", "list"}, {"version", "list"}},
      {"no alias", {"calendar", "list"}, {"calendar", "list"}},
      {"case-sensitive name", {"Unread"}, {"Unread"}},
      {"only the first word", {"-o", "table", "unread"}, {"-o", "table", "unread"}},
      {"expanded once", {"chain"}, {"unread", "--top", "1"}},
      {"blank alias passes the name on", {"blank", "x"}, {"blank", "x"}},
      {"unterminated quote passes the name on", {"broken"}, {"broken"}},
      {"empty word kept", {"empty-word"}, {"config", "set", "client_id", ""}},
      {"empty line", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expandAlias(c.in, dir_ + "/config.json"), c.want);
  }
}

TEST_F(ExpandAlias, BrokenOrMissingConfigLeavesArgs) {
  for (const char* text : {"{not json", "", R"({"aliases": ["x"]})"}) {
    SCOPED_TRACE(text);
    writeConfig(text);
    EXPECT_EQ(expandAlias({"unread", "x"}, dir_ + "/config.json"), (Words{"unread", "x"}));
  }
  std::filesystem::remove(dir_ + "/config.json");
  EXPECT_EQ(expandAlias({"unread"}, dir_ + "/config.json"), Words{"unread"});
}

}  // namespace
}  // namespace velmora::cli
