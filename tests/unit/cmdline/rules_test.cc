/*
 * Checks the rules a flag set can declare about its flags: which one fails first, what counts as a
 * given value and what remains readable as data. Words go through parseFlags first, which fills
 * the bound variables, and only checkRules afterwards reports a broken rule by throwing. Form
 * bundles a set of flags and rules for the order tests, while the later tests build small sets of
 * their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "cmdline/flags.h"

namespace velmora::cmdline {
namespace {

// A flag set of every kind with a few rules, in the shape the commands declare them.
struct Form {
  // The set below is given the addresses of these members, so a Form has to stay in place for as
  // long as its flags are parsed.
  std::string search, from, start, end, subject;
  bool unread = false, quiet = false;
  std::int64_t count = 0;
  std::vector<std::string> attendees, propose;
  std::chrono::nanoseconds duration{};
  FlagSet set;

  Form() {
    set.addString(&subject, "subject", "", "", "");
    set.addString(&search, "search", "", "", "");
    set.addBool(&unread, "unread", "", false, "");
    set.addString(&from, "from", "", "", "");
    set.addString(&start, "start", "", "", "");
    set.addString(&end, "end", "", "", "");
    set.addStringList(&attendees, "attendee", "", {}, "");
    set.addStringList(&propose, "propose", "", {}, "");
    set.addBool(&quiet, "quiet", "", false, "");
    set.addInt(&count, "count", "", 0, "");
    // A duration that does not parse is held back instead of failing during parsing. checkRules
    // later reports it with this prefix in front of the parser's own message.
    set.addDuration(&duration, "duration", "", std::chrono::minutes(30), "").deferInvalid("invalid --duration: ");
    // From here on the order is part of the test: rules are checked as declared, and
    // DeclarationsAreKeptInOrderAsData reads them by index, with subject at 0, the attendee count
    // at 1 and the any-of rule at 6.
    set.require({"subject"}, "--subject is required");
    // The lower bound applies only once the flag is given: a line without any attendee passes
    // despite the minimum of 1. The %d is replaced by the number of values found.
    set.limitCount("attendee", 1, 2, "at most 2 attendees, got %d");
    set.require({"start", "end"}, "--start and --end are required");
    set.exclude({"search"}, {"unread", "from"}, "--search cannot be combined with filter flags");
    // Equal bounds ask for an exact number, so one value and three values break the rule with the
    // same message, while leaving the flag out is fine.
    set.limitCount("propose", 2, 2, "--propose requires exactly two values");
    set.exclude({"propose"}, {"quiet"}, "--propose cannot be combined with --quiet");
    set.requireAnyOf({"from", "count"}, "--from or --count is required");
  }

  // The first broken rule's message after parsing words, or "" when every rule holds.
  std::string check(const std::vector<std::string>& words) {
    // Parsing stays outside the try block, so an error thrown there is not taken for the message
    // of a broken rule.
    parseFlags(set.all(), words);
    try {
      set.checkRules();
      return "";
    } catch (const support::Error& e) {
      return e.what();
    }
  }
};

TEST(FlagRules, TheFirstBrokenRuleInDeclarationOrderFails) {
  const std::vector<std::string> valid = {"--subject", "s", "--start", "a", "--end", "b", "--count", "1"};
  // Extra words go after the valid ones, and a later value replaces an earlier one, so adding
  // --subject= turns the valid subject "s" into an empty one.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> words = valid;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
  };
  // Several lines break more than one rule, and the expected text shows which wins. Three
  // attendees without start and end fail on the count, because that rule is declared before the
  // pair. The line with only --duration abc also lacks a subject, yet the bad value is reported
  // first. Empty strings, false and 0 count as not given, even when they are written out.
  const Case cases[] = {
      {"every rule holds", valid, ""},
      {"nothing given: the first rule", {}, "--subject is required"},
      {"an empty value counts as none", with({"--subject="}), "--subject is required"},
      {"one end of a required pair", {"--subject", "s", "--start", "a", "--count", "1"},
       "--start and --end are required"},
      {"a count over the bound names the count", with({"--attendee", "a", "--attendee", "b", "--attendee", "c"}),
       "at most 2 attendees, got 3"},
      {"a count within the bound", with({"--attendee", "a", "--attendee", "b"}), ""},
      {"too many before a missing end", {"--subject", "s", "--attendee", "a", "--attendee", "b", "--attendee", "c"},
       "at most 2 attendees, got 3"},
      {"search with a filter", with({"--search", "x", "--unread"}), "--search cannot be combined with filter flags"},
      {"search with the other filter", with({"--search", "x", "--from", "f"}),
       "--search cannot be combined with filter flags"},
      {"search with a false filter", with({"--search", "x", "--unread=false"}), ""},
      {"filters together", with({"--unread", "--from", "f"}), ""},
      {"one value where two are wanted", with({"--propose", "a"}), "--propose requires exactly two values"},
      {"three values where two are wanted", with({"--propose", "a", "--propose", "b", "--propose", "c"}),
       "--propose requires exactly two values"},
      {"two values, then the exclusion", with({"--propose", "a", "--propose", "b", "--quiet"}),
       "--propose cannot be combined with --quiet"},
      {"none of any-of", {"--subject", "s", "--start", "a", "--end", "b"}, "--from or --count is required"},
      {"a zero number counts as none", {"--subject", "s", "--start", "a", "--end", "b", "--count", "0"},
       "--from or --count is required"},
      {"a value that did not parse comes first", {"--duration", "abc"},
       "invalid --duration: time: invalid duration \"abc\""},
      {"a later good value replaces a bad one", with({"--duration", "abc", "--duration", "1h"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each case, because lists such as --attendee collect values and would carry
    // them over.
    Form form;
    EXPECT_EQ(form.check(c.words), c.want);
  }
}

TEST(FlagRules, AValueThatDidNotParseKeepsTheDefaultAndItsCause) {
  Form form;
  // "30" has no unit, yet parsing returns normally because the flag defers its errors. The
  // variable keeps the declared 30 minutes, so code that runs without checkRules would see the
  // default and not the mistake.
  parseFlags(form.set.all(), {"--duration", "30"});
  EXPECT_EQ(form.duration, std::chrono::minutes(30));
  const support::Error* invalid = form.set.find("duration")->invalid();
  ASSERT_NE(invalid, nullptr);
  // The invalid error wraps the one from the duration parser, whose text stays available
  // unprefixed as the cause.
  ASSERT_NE(invalid->cause(), nullptr);
  EXPECT_EQ(invalid->cause()->message(), "time: missing unit in duration \"30\"");
}

TEST(FlagRules, APairWithAMessageRefusesALoneValueAndOneWithoutOnlyDeclaresIt) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> words;
    const char* want;
  };
  // With a message either flag alone fails, whichever one it is. With an empty message the lone
  // --start passes.
  const Case cases[] = {
      {"lone start with a message", "--start and --end go together", {"--start", "a"},
       "--start and --end go together"},
      {"lone end with a message", "--start and --end go together", {"--end", "b"}, "--start and --end go together"},
      {"both with a message", "--start and --end go together", {"--start", "a", "--end", "b"}, ""},
      {"neither with a message", "--start and --end go together", {}, ""},
      {"lone start without a message", "", {"--start", "a"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string start, end;
    FlagSet set;
    set.addString(&start, "start", "", "", "");
    set.addString(&end, "end", "", "", "");
    set.pair({"start", "end"}, c.message);
    parseFlags(set.all(), c.words);
    // Stays empty when checkRules does not throw, which is how the passing cases are written in
    // the table.
    std::string got;
    try {
      set.checkRules();
    } catch (const support::Error& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.want);
    // The pair is recorded in each case, with or without a message, so other readers of the rules,
    // such as the input schema, still learn that the two flags belong together.
    ASSERT_EQ(set.rules().size(), 1u);
    EXPECT_EQ(set.rules()[0].kind, FlagRule::Kind::kPaired);
    EXPECT_EQ(set.rules()[0].flags, (std::vector<std::string>{"start", "end"}));
  }
}

TEST(FlagRules, DeclarationsAreKeptInOrderAsData) {
  const Form form;
  const std::vector<FlagRule>& rules = form.set.rules();
  // Seven rules for eight restrictions in the form: the deferred duration check belongs to its
  // flag and does not appear among the rules.
  ASSERT_EQ(rules.size(), 7u);
  EXPECT_EQ(rules[1].kind, FlagRule::Kind::kCount);
  EXPECT_EQ(rules[1].flags, std::vector<std::string>{"attendee"});
  EXPECT_EQ(rules[1].min, 1u);
  EXPECT_EQ(rules[1].max, 2u);
  EXPECT_EQ(rules[3].kind, FlagRule::Kind::kExclusive);
  EXPECT_EQ(rules[3].flags, std::vector<std::string>{"search"});
  EXPECT_EQ(rules[3].others, (std::vector<std::string>{"unread", "from"}));
  EXPECT_EQ(rules[6].kind, FlagRule::Kind::kAnyOf);
}

TEST(FlagRules, ARuleMustNameDeclaredFlagsAndCountOnlyLists) {
  std::string name;
  FlagSet set;
  set.addString(&name, "name", "", "", "");
  // One undeclared name is enough to refuse a rule, although "name" itself exists. The mistake
  // shows up when the command is built, not when a user happens to pass the flag.
  EXPECT_THROW(set.require({"name", "other"}, "m"), support::Error);
  EXPECT_THROW(set.exclude({"name"}, {"other"}, "m"), support::Error);
  // "name" holds a single string, and only list flags have a number of values to limit.
  EXPECT_THROW(set.limitCount("name", 1, 2, "m"), support::Error);
  EXPECT_THROW(set.require({}, "m"), support::Error);
  // A refused declaration leaves nothing behind, not even a partly filled rule.
  EXPECT_TRUE(set.rules().empty());
}

TEST(Flag, ChoicesAreDataTheParserDoesNotEnforce) {
  std::string type;
  FlagSet set;
  Flag& flag = set.addString(&type, "content-type", "", "text", "").setChoices({"text", "html"});
  EXPECT_EQ(flag.choices(), (std::vector<std::string>{"text", "html"}));
  // "HTML" differs from the choice "html" only in case, but it would be refused if the parser
  // compared the two. It arrives unchanged, so a command that accepts just its choices has to
  // check the value itself.
  parseFlags(set.all(), {"--content-type", "HTML"});
  EXPECT_EQ(type, "HTML");
}

}  // namespace
}  // namespace velmora::cmdline
