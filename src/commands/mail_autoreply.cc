/*
 * Builds the commands that show, enable and disable the mailbox's automatic replies, and groups
 * them. Get and disable have no options and go straight to graph::Mail. Set collects its flags in
 * SetOptions, turns the audience word into Graph's own value, and passes messages, audience and
 * schedule on in a single call.
 */
#include "commands/mail.h"
#include "graph/mail.h"

namespace velmora::commands {
namespace {

// external stays empty when its flag is not given and is handed on that way; nothing here copies
// message into it.
struct SetOptions {
  std::string message;
  std::string external;
  // Repeats the default declared for --external-audience, so the two must be changed together.
  std::string audience = "all";
  TimeWindow schedule;
};

// Graph's audience for the user's word: exactly "known" means the user's
// contacts; anything else, "all" included, goes to Graph as typed.
std::string graphAudience(const std::string& word) { return word == "known" ? "contactsOnly" : word; }

void declareSetFlags(cmdline::FlagSet& flags, SetOptions& o) {
  flags.addString(&o.message, "message", "", "", "Reply message shown to internal senders (required)").markRequired();
  // The framework refuses a missing --message; this refuses an empty one.
  flags.require({"message"}, "--message is required");
  flags.addString(&o.external, "external", "", "", "Reply message shown to external senders (defaults to --message)");
  // These are the user's words, not Graph's. They are stored as typed, and graphAudience
  // translates them only when the command runs.
  flags.addString(&o.audience, "external-audience", "", "all", "Who gets the external reply: all or known")
      .setChoices({"all", "known"});
  // The times are local and the zone comes from its own flag: 2024-06-01T00:00:00 means midnight
  // in the zone of the schedule, so the three values belong together.
  addTimeWindowFlags(flags, o.schedule,
                     {.start = "Schedule start (ISO 8601 local; pairs with --end)",
                      .end = "Schedule end (ISO 8601 local; pairs with --start)",
                      .timeZone = "Time zone for the schedule window"});
}

std::unique_ptr<cmdline::Command> newMailAutoReplyGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "get", .shortHelp = "Show the current automatic-replies setting"}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run&) { return graph::Mail(client).GetAutoReply(); });
}

std::unique_ptr<cmdline::Command> newMailAutoReplyDisableCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "disable", .shortHelp = "Turn automatic replies off"}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run&) { return graph::Mail(client).DisableAutoReply(); });
}

std::unique_ptr<cmdline::Command> newMailAutoReplySetCmd(const Globals& g) {
  return graphLeaf<SetOptions>(
      g,
      {.use = "set",
       .shortHelp = "Enable automatic replies",
       .example = "  velmora mail autoreply set --message \"I'm out of the office until Monday.\"\n"
                  "  velmora mail autoreply set --message \"Away\" --start 2024-06-01T00:00:00 "
                  "--end 2024-06-07T00:00:00 --external-audience all"},
      declareSetFlags, [](const graph::Client& client, const SetOptions& o, const Run&) {
        // The internal text comes before the external one. Both are plain strings, so swapping
        // them would still compile, yet show outside senders the internal reply. With
        // --external-audience known, the third argument is "contactsOnly"; with the default it is
        // "all".
        return graph::Mail(client).SetAutoReply(o.message, o.external, graphAudience(o.audience), o.schedule.start, o.schedule.end,
                                   o.schedule.timeZone);
      });
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailAutoReplyCmd(const Globals& g) {
  auto cmd = group("autoreply", "Get, set, or disable automatic replies (out-of-office)", {"oof"});
  cmd->addCommand(newMailAutoReplyGetCmd(g));
  cmd->addCommand(newMailAutoReplySetCmd(g));
  cmd->addCommand(newMailAutoReplyDisableCmd(g));
  return cmd;
}

}  // namespace velmora::commands
