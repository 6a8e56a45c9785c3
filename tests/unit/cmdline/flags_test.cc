/*
 * Checks how words on the command line become flag values, mostly by running the mail list command
 * of a Program and reading the variables its flags write to. The tables cover accepted spellings
 * and the exact text of errors. The remaining tests cover list and duration values, the record of
 * which flags were given, and the rules for adding flags to a set or reading them back by type.
 */
#include "cmdline/flags.h"

#include <gtest/gtest.h>

#include "test_program.h"

namespace velmora::cmdline {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;
using testing::Program;

TEST(Flags, ParsesEveryForm) {
  struct Want {
    // These are the flag defaults, so a case names just the members it expects to differ, and the
    // comparison also shows that other flags were left alone.
    std::string output = "json";
    std::string folder = "inbox";
    bool unread = false;
    bool all = false;
    std::int64_t top = 25;
    std::vector<std::string> args = {};
  };
  struct Case {
    const char* name;
    std::vector<std::string> words;
    Want want;
  };
  // In a group of shorthands the first one that needs a value ends the group: -uaf sent sets two
  // bools and gives sent to the folder. A bool takes a value only after an equals sign, so in
  // --unread false the second word becomes an argument. Integers follow their prefix: 0x10 is 16
  // and 010 is octal, thus 8.
  const Case cases[] = {
      {"defaults", {"mail", "list"}, {}},
      {"long then value", {"mail", "list", "--folder", "drafts"}, {.folder = "drafts"}},
      {"long with equals", {"mail", "list", "--folder=drafts"}, {.folder = "drafts"}},
      {"long with empty value", {"mail", "list", "--folder="}, {.folder = ""}},
      {"value with equals", {"mail", "list", "--folder=a=b"}, {.folder = "a=b"}},
      {"shorthand then value", {"mail", "list", "-f", "drafts"}, {.folder = "drafts"}},
      {"shorthand attached", {"mail", "list", "-fdrafts"}, {.folder = "drafts"}},
      {"shorthand with equals", {"mail", "list", "-f=drafts"}, {.folder = "drafts"}},
      {"combined bools", {"mail", "list", "-ua"}, {.unread = true, .all = true}},
      {"bools then value flag", {"mail", "list", "-uaf", "sent"}, {.folder = "sent", .unread = true, .all = true}},
      {"bool shorthand false", {"mail", "list", "-u=false"}, {}},
      {"bool long false", {"mail", "list", "--unread=false"}, {}},
      {"bool does not take next word", {"mail", "list", "--unread", "false"}, {.unread = true, .args = {"false"}}},
      {"global before command", {"-o", "table", "mail", "list"}, {.output = "table"}},
      {"global between commands", {"mail", "--output=text", "list"}, {.output = "text"}},
      {"global after command", {"mail", "list", "-otable"}, {.output = "table"}},
      {"value that names a command", {"--output", "mail", "mail", "list"}, {.output = "mail"}},
      {"flags after positionals", {"mail", "list", "x", "--top", "5", "y"}, {.top = 5, .args = {"x", "y"}}},
      {"double dash ends flags", {"mail", "list", "a", "--", "--top", "5", "-u"}, {.args = {"a", "--top", "5", "-u"}}},
      {"single dash is positional", {"mail", "list", "-"}, {.args = {"-"}}},
      {"empty word is positional", {"mail", "list", ""}, {.args = {""}}},
      {"last value wins", {"mail", "list", "-t", "1", "--top", "2"}, {.top = 2}},
      {"negative int", {"mail", "list", "--top=-5"}, {.top = -5}},
      {"hex int", {"mail", "list", "--top", "0x10"}, {.top = 16}},
      {"octal int", {"mail", "list", "--top", "010"}, {.top = 8}},
      {"int with underscores", {"mail", "list", "--top", "1_000"}, {.top = 1000}},
      {"largest int", {"mail", "list", "--top", "9223372036854775807"}, {.top = INT64_MAX}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.run(c.words);
    EXPECT_EQ(p.ran, "prog mail list");
    EXPECT_EQ(p.output, c.want.output);
    EXPECT_EQ(p.folder, c.want.folder);
    EXPECT_EQ(p.unread, c.want.unread);
    EXPECT_EQ(p.all, c.want.all);
    EXPECT_EQ(p.top, c.want.top);
    EXPECT_EQ(p.args, c.want.args);
  }
}

TEST(Flags, ListKeepsEachValueWhole) {
  Program p;
  p.run({"mail", "send", "--to", "a@x.com,b@x.com", "--to=c@x.com", "-s", "Hi, there"});
  // A comma does not split a value; only repeating the flag adds an entry.
  EXPECT_EQ(p.to, (std::vector<std::string>{"a@x.com,b@x.com", "c@x.com"}));
  EXPECT_EQ(p.subject, "Hi, there");
}

TEST(Flags, ListValuesReplaceTheDefault) {
  std::vector<std::string> values;
  FlagSet set;
  Flag& flag = set.addStringList(&values, "tag", "", {"x", "y"}, "Tags");
  EXPECT_EQ(flag.defaultText(), "[x,y]");
  // The first value given drops the default and later ones are appended: x, y becomes a, then a,
  // b. The set is parsed without a command here and writes through the pointer to values, which
  // therefore has to outlive it.
  parseFlags(set.all(), {"--tag", "a", "--tag", "b"});
  EXPECT_EQ(values, (std::vector<std::string>{"a", "b"}));
}

TEST(Flags, DurationValues) {
  struct Case {
    const char* name;
    std::string value;
    std::chrono::nanoseconds want;
  };
  // Parts with different units add up and may be fractions, so 1h30m and 1.5h are both 90 minutes.
  // Zero is accepted without a unit, whereas 1 is refused for lacking one.
  const Case cases[] = {
      {"seconds", "30s", seconds(30)},
      {"minutes", "15m", minutes(15)},
      {"hours and minutes", "1h30m", minutes(90)},
      {"fractional hours", "1.5h", minutes(90)},
      {"negative", "-5s", seconds(-5)},
      {"zero", "0", seconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.run({"mail", "list", "--every", c.value});
    EXPECT_EQ(p.every, c.want);
    // The flag keeps the text as it was typed, so 1.5h is not rewritten as hours and minutes.
    EXPECT_EQ(p.list->lookupFlag("every")->text(), c.value);
  }
}

TEST(Flags, TracksWhetherTheLineGaveThem) {
  Program p;
  p.run({"mail", "list", "--folder", "inbox"});
  // Being given is what counts, not being different: inbox is also the default, yet the flag is
  // marked as changed.
  EXPECT_TRUE(p.list->lookupFlag("folder")->changed());
  EXPECT_FALSE(p.list->lookupFlag("top")->changed());
  EXPECT_EQ(p.top, 25);
  EXPECT_FALSE(p.list->lookupFlag("output")->changed());
  EXPECT_EQ(p.list->lookupFlag("folder")->text(), "inbox");
  EXPECT_EQ(p.list->lookupFlag("top")->text(), "25");
}

TEST(Flags, ErrorsNameTheProblem) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
  };
  // Shorthands are read one by one and the message shows only the part not yet read: -uaz fails as
  // 'z' in -z, but -xyz fails at once and is shown whole. With -u= nothing follows the sign, so it
  // is read as the next shorthand and refused. A bad value names the flag with its shorthand if it
  // has one. 9223372036854775808 is one more than a signed 64-bit integer can hold.
  const Case cases[] = {
      {"unknown long", {"mail", "list", "--bogus"}, "unknown flag: --bogus"},
      {"unknown long with value", {"mail", "list", "--bogus=1"}, "unknown flag: --bogus"},
      {"unknown before command", {"--bogus", "mail", "list"}, "unknown flag: --bogus"},
      {"local flag of another command", {"mail", "send", "--unread"}, "unknown flag: --unread"},
      {"unknown shorthand", {"mail", "list", "-xyz"}, "unknown shorthand flag: 'x' in -xyz"},
      {"unknown shorthand after bools", {"mail", "list", "-uaz"}, "unknown shorthand flag: 'z' in -z"},
      {"missing value long", {"mail", "list", "--folder"}, "flag needs an argument: --folder"},
      {"missing value short", {"mail", "list", "-f"}, "flag needs an argument: 'f' in -f"},
      {"missing value after bools", {"mail", "list", "-uf"}, "flag needs an argument: 'f' in -f"},
      {"bad int with shorthand",
       {"mail", "list", "--top", "abc"},
       "invalid argument \"abc\" for \"-t, --top\" flag: strconv.ParseInt: parsing \"abc\": invalid syntax"},
      {"bad int without shorthand",
       {"mail", "list", "--skip=1.5"},
       "invalid argument \"1.5\" for \"--skip\" flag: strconv.ParseInt: parsing \"1.5\": invalid syntax"},
      {"empty int",
       {"mail", "list", "--skip="},
       "invalid argument \"\" for \"--skip\" flag: strconv.ParseInt: parsing \"\": invalid syntax"},
      {"int out of range",
       {"mail", "list", "-t", "999999999999999999999"},
       "invalid argument \"999999999999999999999\" for \"-t, --top\" flag: strconv.ParseInt: parsing "
       "\"999999999999999999999\": value out of range"},
      {"int just past the largest",
       {"mail", "list", "--skip", "9223372036854775808"},
       "invalid argument \"9223372036854775808\" for \"--skip\" flag: strconv.ParseInt: parsing "
       "\"9223372036854775808\": value out of range"},
      {"bad underscores",
       {"mail", "list", "--skip", "1__0"},
       "invalid argument \"1__0\" for \"--skip\" flag: strconv.ParseInt: parsing \"1__0\": invalid syntax"},
      {"bad bool",
       {"mail", "list", "--unread=x"},
       "invalid argument \"x\" for \"-u, --unread\" flag: strconv.ParseBool: parsing \"x\": invalid syntax"},
      {"bad duration",
       {"mail", "list", "--every", "abc"},
       "invalid argument \"abc\" for \"--every\" flag: time: invalid duration \"abc\""},
      {"duration without unit",
       {"mail", "list", "--every=1"},
       "invalid argument \"1\" for \"--every\" flag: time: missing unit in duration \"1\""},
      {"three dashes", {"mail", "list", "---x"}, "bad flag syntax: ---x"},
      {"dashes and equals", {"--="}, "bad flag syntax: --="},
      {"dash and equals", {"-="}, "unknown shorthand flag: '=' in -="},
      {"bool shorthand then equals", {"mail", "list", "-u="}, "unknown shorthand flag: '=' in -="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    EXPECT_EQ(p.failure(c.words), c.want);
    // Parsing has to finish before the handler starts, so one bad flag stops the whole command.
    EXPECT_EQ(p.ran, "") << "the handler must not run";
  }
}

TEST(FlagSet, RefusesDuplicatesAndLongShorthands) {
  std::string a, b;
  FlagSet set;
  set.addString(&a, "name", "n", "", "");
  EXPECT_THROW(set.addString(&b, "name", "", "", ""), support::Error);
  // The name is new here, so the refusal can only come from the shorthand n being taken.
  EXPECT_THROW(set.addString(&b, "other", "n", "", ""), support::Error);
  EXPECT_THROW(set.addString(&b, "third", "xy", "", ""), support::Error);
  // A refused flag must leave nothing behind: after three failed calls the set still holds just
  // the first.
  EXPECT_EQ(set.all().size(), 1u);
}

TEST(Flag, ValueOfAnotherKindThrows) {
  std::int64_t n = 0;
  FlagSet set;
  const Flag& flag = set.addInt(&n, "top", "", 7, "");
  EXPECT_EQ(flag.value<std::int64_t>(), 7);
  // The type asked for must match the kind the flag was added as; an integer is not turned into
  // text, which text() is there for.
  EXPECT_THROW(flag.value<std::string>(), support::Error);
}

}  // namespace
}  // namespace velmora::cmdline
