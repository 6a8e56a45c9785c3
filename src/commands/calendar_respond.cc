#include <optional>

#include "commands/calendar.h"
#include "commands/results.h"
#include "graph/calendar.h"

namespace velmora::commands {
namespace {

struct RespondOptions {
  std::string comment;
  bool noNotify = false;
  std::vector<std::string> propose;
};

// A counter-proposal from the two --propose values, both ends in UTC; none without values.
std::optional<graph::TimeSlot> proposal(const std::vector<std::string>& values) {
  if (values.empty()) return std::nullopt;
  return graph::TimeSlot{{values[0], "UTC"}, {values[1], "UTC"}};
}

}  // namespace

std::unique_ptr<cmdline::Command> newCalendarRespondCmd(const Globals& g, const std::string& action) {
  const bool mayPropose = action != "accept";
  return graphLeaf<RespondOptions>(
      g, {.use = action + " <event-id>", .shortHelp = "RSVP " + action + " to a meeting invite", .exactArgs = 1},
      [mayPropose](cmdline::FlagSet& flags, RespondOptions& o) {
        flags.addString(&o.comment, "comment", "", "", "Comment to include with the response");
        flags.addBool(&o.noNotify, "no-notify", "", false, "Do not send a response to the organizer");
        if (mayPropose) {
          flags.addStringList(&o.propose, "propose", "", {},
                              "Counter-propose a new time: --propose <start> --propose <end>");
          flags.limitCount("propose", 2, 2, "--propose requires exactly two values: <start> <end>");
          // Graph refuses a proposed time that the organizer is not told about.
          flags.exclude({"propose"}, {"no-notify"}, "--propose cannot be combined with --no-notify");
        }
      },
      [action](const graph::Client& client, const RespondOptions& o, const Run& run) {
        graph::Calendar(client).RespondToEvent(run.arg(0), action, o.comment, !o.noNotify, proposal(o.propose));
        return eventResult{run.arg(0), action};
      });
}

}  // namespace velmora::commands
