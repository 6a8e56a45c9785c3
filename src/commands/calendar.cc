#include "commands/calendar.h"

#include "commands/results.h"
#include "graph/calendar.h"

namespace velmora::commands {
namespace {

struct ListOptions {
  TimeWindow window;
  Listing listing;
};

void declareListFlags(cmdline::FlagSet& flags, ListOptions& o) {
  addTimeWindowFlags(flags, o.window,
                     {.start = "Window start (ISO 8601, requires --end)", .end = "Window end (ISO 8601, requires --start)"});
  addListingFlags(flags, o.listing);
}

}  // namespace

std::unique_ptr<cmdline::Command> newCalendarListCmd(const Globals& g) {
  return listLeaf<graph::Event, ListOptions>(
      g,
      {.use = "list",
       .shortHelp = "List events (use --start and --end for a date window)",
       .example = "  velmora calendar list --top 10\n"
                  "  velmora calendar list --start 2024-06-01T00:00:00 --end 2024-06-30T23:59:59"},
      {"event", &ListOptions::listing}, declareListFlags,
      [](const graph::Client& client, const ListOptions& o, const Run&, const graph::PageConsumer<graph::Event>& pages) {
        graph::Calendar(client).ListEvents(o.window.start, o.window.end, o.listing.limit(), pages);
      });
}

std::unique_ptr<cmdline::Command> newCalendarGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "get <event-id>", .shortHelp = "Get a single event by ID", .exactArgs = 1}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run& run) { return graph::Calendar(client).GetEvent(run.arg(0)); });
}

std::unique_ptr<cmdline::Command> newCalendarDeleteCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "delete <event-id>", .shortHelp = "Delete an event", .exactArgs = 1}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run& run) {
        graph::Calendar(client).DeleteEvent(run.arg(0));
        return eventResult{run.arg(0), "deleted"};
      });
}

std::unique_ptr<cmdline::Command> NewCalendarCmd(const Globals& g) {
  auto cmd = group("calendar", "List, create, and manage Velmora calendar events", {"cal", "c"});
  cmd->addCommand(newCalendarListCmd(g));
  cmd->addCommand(newCalendarGetCmd(g));
  cmd->addCommand(newCalendarCreateCmd(g));
  cmd->addCommand(newCalendarUpdateCmd(g));
  cmd->addCommand(newCalendarDeleteCmd(g));
  // The action string becomes the sub-command's name and is also what the handler passes to
  // RespondToEvent and reports as the status, so changing its spelling changes more than the
  // command line.
  cmd->addCommand(newCalendarRespondCmd(g, "accept"));
  cmd->addCommand(newCalendarRespondCmd(g, "decline"));
  cmd->addCommand(newCalendarRespondCmd(g, "tentative"));
  cmd->addCommand(newCalendarFreeBusyCmd(g));
  cmd->addCommand(newCalendarFindTimesCmd(g));
  return cmd;
}

}  // namespace velmora::commands
