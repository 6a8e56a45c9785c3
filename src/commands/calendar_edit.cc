#include "commands/calendar.h"
#include "graph/calendar.h"

namespace velmora::commands {
namespace {

struct CreateOptions {
  std::string subject;
  std::string body;
  std::string contentType;
  TimeWindow window;
  std::string location;
  std::vector<std::string> attendees;
};

void declareCreateFlags(cmdline::FlagSet& flags, CreateOptions& o) {
  flags.addString(&o.subject, "subject", "", "", "Event subject (required)");
  flags.require({"subject"}, "--subject is required");
  flags.addString(&o.body, "body", "", "", "Event body");
  addContentTypeFlag(flags, o.contentType);
  addTimeWindowFlags(flags, o.window,
                     {.start = "Start date-time, ISO 8601 local (required)",
                      .end = "End date-time, ISO 8601 local (required)",
                      .timeZone = "Time zone (e.g. UTC, Pacific Standard Time)",
                      .bounds = WindowBounds::kRequired});
  flags.addString(&o.location, "location", "", "", "Event location display name");
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable)");
}

struct UpdateOptions {
  std::string subject;
  TimeWindow window;
  std::string location;
  std::string body;
  std::string contentType;
  std::vector<std::string> attendees;
};

void declareUpdateFlags(cmdline::FlagSet& flags, UpdateOptions& o) {
  flags.addString(&o.subject, "subject", "", "", "New subject");
  addTimeWindowFlags(flags, o.window,
                     {.start = "New start date-time (ISO 8601 local)",
                      .end = "New end date-time (ISO 8601 local)",
                      .timeZone = "Time zone for new start/end (default UTC)",
                      .zoneDefault = "",
                      .bounds = WindowBounds::kIndependent});
  flags.addString(&o.location, "location", "", "", "New location display name");
  flags.addString(&o.body, "body", "", "", "New body");
  addContentTypeFlag(flags, o.contentType);
  flags.addStringList(&o.attendees, "add-attendee", "", {}, "Replace attendees with these addresses (repeatable)");
}

}  // namespace

std::unique_ptr<cmdline::Command> newCalendarCreateCmd(const Globals& g) {
  return graphLeaf<CreateOptions>(
      g,
      {.use = "create",
       .shortHelp = "Create a calendar event",
       .example = "  velmora calendar create --subject \"Lunch\" \\\n"
                  "    --start 2024-06-01T12:00:00 --end 2024-06-01T13:00:00 \\\n"
                  "    --time-zone UTC \\\n"
                  "    --attendee bob@example.com"},
      declareCreateFlags, [](const graph::Client& client, const CreateOptions& o, const Run&) {
        const graph::EventInput input{o.subject,      o.body,          graphContentType(o.contentType),
                                      o.window.start, o.window.end,    o.window.timeZone,
                                      o.location,     o.attendees};
        return graph::Calendar(client).CreateEvent(input);
      });
}

std::unique_ptr<cmdline::Command> newCalendarUpdateCmd(const Globals& g) {
  return graphLeaf<UpdateOptions>(
      g,
      {.use = "update <event-id>", .shortHelp = "Update an event (only the flags you set are changed)", .exactArgs = 1},
      declareUpdateFlags, [](const graph::Client& client, const UpdateOptions& o, const Run& run) {
        const graph::EventUpdate update{o.subject,  o.window.start, o.window.end, o.window.timeZone,
                                        o.location, o.body,         graphContentType(o.contentType), o.attendees};
        return graph::Calendar(client).UpdateEvent(run.arg(0), update);
      });
}

}  // namespace velmora::commands
