/*
 * Turns command-line flags into the records that create and update calendar events. Both commands
 * follow the same path: the declarer binds flags to an options struct, the handler copies the
 * fields into a graph record, converting the content type on the way, and the client call's result
 * is returned. The two differ in defaults and in field order, so their structs are not
 * interchangeable.
 */
#include "commands/calendar.h"

namespace velmora::commands {
namespace {

struct CreateOptions {
  std::string subject;
  std::string body;
  std::string contentType;
  std::string start;
  std::string end;
  std::string timeZone;
  std::string location;
  std::vector<std::string> attendees;
};

void declareCreateFlags(cmdline::FlagSet& flags, CreateOptions& o) {
  flags.addString(&o.subject, "subject", "", "", "Event subject (required)");
  flags.addString(&o.body, "body", "", "", "Event body");
  flags.addString(&o.contentType, "content-type", "", "text", "Body content type: text or html");
  flags.addString(&o.start, "start", "", "", "Start date-time, ISO 8601 local (required)");
  flags.addString(&o.end, "end", "", "", "End date-time, ISO 8601 local (required)");
  flags.addString(&o.timeZone, "time-zone", "", "UTC", "Time zone (e.g. UTC, Pacific Standard Time)");
  flags.addString(&o.location, "location", "", "", "Event location display name");
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable)");
}

struct UpdateOptions {
  std::string subject;
  std::string start;
  std::string end;
  std::string timeZone;
  std::string location;
  std::string body;
  std::string contentType;
  std::vector<std::string> attendees;
};

void declareUpdateFlags(cmdline::FlagSet& flags, UpdateOptions& o) {
  flags.addString(&o.subject, "subject", "", "", "New subject");
  flags.addString(&o.start, "start", "", "", "New start date-time (ISO 8601 local)");
  flags.addString(&o.end, "end", "", "", "New end date-time (ISO 8601 local)");
  // Empty by default, unlike the "UTC" of create, so an update without this flag hands over an
  // empty zone instead of a value the user never typed.
  flags.addString(&o.timeZone, "time-zone", "", "", "Time zone for new start/end (default UTC)");
  flags.addString(&o.location, "location", "", "", "New location display name");
  flags.addString(&o.body, "body", "", "", "New body");
  // This default is not empty, so a converted content type travels in the update even when --body
  // is absent.
  flags.addString(&o.contentType, "content-type", "", "text", "Body content type: text or html");
  // The handler passes these addresses alone and does not fetch the event's current attendees to
  // merge them, which matches the replacement that the help describes.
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
        // The record is filled by position. Most neighbours are strings, so swapping two of them
        // would still compile and put, say, the end time into the start.
        const graph::EventInput input{
            o.subject, o.body, graphContentType(o.contentType), o.start, o.end, o.timeZone, o.location, o.attendees};
        return client.CreateEvent(input);
      });
}

std::unique_ptr<cmdline::Command> newCalendarUpdateCmd(const Globals& g) {
  return graphLeaf<UpdateOptions>(
      g,
      {.use = "update <event-id>", .shortHelp = "Update an event (only the flags you set are changed)", .exactArgs = 1},
      declareUpdateFlags, [](const graph::Client& client, const UpdateOptions& o, const Run& run) {
        // Here the order differs from create: the times come before the body. With just --location
        // "Room 4", the subject, times, zone, body and attendees are empty. An explicit --subject
        // "" gives the same record as no --subject, so this handler cannot express clearing a
        // field.
        const graph::EventUpdate update{
            o.subject, o.start, o.end, o.timeZone, o.location, o.body, graphContentType(o.contentType), o.attendees};
        return client.UpdateEvent(run.arg(0), update);
      });
}

}  // namespace velmora::commands
