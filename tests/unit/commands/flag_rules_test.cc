/*
 * Pins down the flag rules that the mail and calendar commands declare, including their order and
 * exact messages. A fixture builds both command groups, each test walks to a subcommand by name,
 * and describe turns a rule into one line of text so that a whole list can be compared at once.
 * Nothing is parsed or run; only the declarations are read.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "commands/calendar.h"
#include "commands/mail.h"

namespace velmora::commands {
namespace {

using Kind = cmdline::FlagRule::Kind;

// One declared rule as text: its kind, flags, others after "|", and message.
std::string describe(const cmdline::FlagRule& rule) {
  // Indexed by the numeric value of the kind, so the names must stand in the order of the enum. A
  // kind added there needs its name at the same position here.
  static const char* const kKinds[] = {"required", "any-of", "exclusive", "paired", "count"};
  std::string text = kKinds[static_cast<int>(rule.kind)];
  for (const std::string& flag : rule.flags) text += " " + flag;
  if (!rule.others.empty()) text += " |";
  for (const std::string& flag : rule.others) text += " " + flag;
  if (rule.kind == Kind::kCount) {
    text += " ";
    text += std::to_string(rule.min) + ".." + std::to_string(rule.max);
  }
  // A rule without a message ends after its flags, so "paired start end" is a pair that is
  // declared but does not refuse a lone value.
  return text + (rule.message.empty() ? "" : ": " + rule.message);
}

// The mail and calendar groups as the program builds them.
class DeclaredFlagRules : public testing::Test {
 protected:
  // Members are initialized in the order of declaration, so the strings and settings must come
  // before g_, and g_ before the two commands built from it.
  const std::string output_ = "json";
  const std::string account_;
  const Settings settings_;
  const Globals g_{output_, account_, settings_};
  const std::unique_ptr<cmdline::Command> mail = NewMailCmd(g_);
  const std::unique_ptr<cmdline::Command> calendar = NewCalendarCmd(g_);
};

TEST_F(DeclaredFlagRules, CommandsDeclareTheirRulesInTheOrderTheyAreChecked) {
  struct Case {
    cmdline::Command* group;
    std::vector<std::string> path;
    std::vector<std::string> want;
  };
  // Shared by two entries because mail list and mail bulk move must offer the same filters with
  // the same wording.
  const std::string searchAlone =
      "exclusive search | unread from since until: --search cannot be combined with filter flags";
  // An empty list is a statement too: accept, update and forward must declare no rule at all.
  // Where a command has two rules, their order decides which message a user sees first; freebusy
  // complains about 21 attendees before it asks for a missing --start.
  const Case cases[] = {
      {mail.get(), {"list"}, {searchAlone}},
      {mail.get(), {"bulk", "move"}, {searchAlone}},
      {mail.get(), {"send"}, {"required to: at least one --to recipient is required"}},
      {mail.get(), {"autoreply", "set"}, {"required message: --message is required", "paired start end"}},
      {calendar.get(), {"list"}, {"paired start end"}},
      {calendar.get(),
       {"freebusy"},
       {"count attendee 1..20: getSchedule supports at most 20 attendees per call, got %d",
        "required start end: --start and --end are required"}},
      {calendar.get(), {"find-times"}, {"paired start end"}},
      {mail.get(), {"forward"}, {}},
      {calendar.get(),
       {"create"},
       {"required subject: --subject is required", "required start end: --start and --end are required"}},
      {calendar.get(), {"update"}, {}},
      {calendar.get(),
       {"decline"},
       {"count propose 2..2: --propose requires exactly two values: <start> <end>",
        "exclusive propose | no-notify: --propose cannot be combined with --no-notify"}},
      {calendar.get(), {"accept"}, {}},
  };
  for (const Case& c : cases) {
    cmdline::Command* command = c.group;
    std::string name = command->name();
    for (const std::string& word : c.path) {
      command = command->findCommand(word);
      name += " " + word;
      // Has to come before the next step of the loop, which would call findCommand through a null
      // pointer if a name on the path were missing.
      ASSERT_NE(command, nullptr) << name;
    }
    SCOPED_TRACE(name);
    std::vector<std::string> got;
    // Collecting the full list, instead of searching for the expected rules, also catches an
    // added, repeated or reordered one.
    for (const cmdline::FlagRule& rule : command->flags().rules()) got.push_back(describe(rule));
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(DeclaredFlagRules, FlagsCarryTheirChoicesAndTheDurationItsKind) {
  // The pointer leads into a command owned by the fixture, so it is valid until the test ends.
  const cmdline::Flag* contentType = mail->findCommand("send")->flags().find("content-type");
  ASSERT_NE(contentType, nullptr);
  EXPECT_EQ(contentType->choices(), (std::vector<std::string>{"text", "html"}));
  const cmdline::Flag* audience = mail->findCommand("autoreply")->findCommand("set")->flags().find("external-audience");
  ASSERT_NE(audience, nullptr);
  EXPECT_EQ(audience->choices(), (std::vector<std::string>{"all", "known"}));
  const cmdline::Flag* duration = calendar->findCommand("find-times")->flags().find("duration");
  ASSERT_NE(duration, nullptr);
  EXPECT_EQ(duration->typeName(), "duration");
  // The default is given in normalized form, with the zero seconds written out, not as the shorter
  // 30m.
  EXPECT_EQ(duration->defaultText(), "30m0s");
}

}  // namespace
}  // namespace velmora::commands
