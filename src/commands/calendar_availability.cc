/*
 * Supplies the two scheduling queries: attendee availability over a window, and suggested meeting
 * times. The flag declarers bind command-line values to an options struct, and the handlers
 * forward those fields to one Graph client call and return its result. Times and zone names travel
 * as plain text; the meeting duration is the one value converted here before the call.
 */
#include "commands/calendar.h"
#include "support/duration.h"

namespace velmora::commands {
namespace {

struct FreeBusyOptions {
  std::vector<std::string> attendees;
  std::string start;
  std::string end;
  std::string timeZone;
  // The same 30 is the flag's default in declareFreeBusyFlags; change both together.
  std::int64_t interval = 30;
};

void declareFreeBusyFlags(cmdline::FlagSet& flags, FreeBusyOptions& o) {
  // Of these flags, --attendee alone is marked required for the parser. The start and end default
  // to empty and are passed to GetSchedule as they are.
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable, max 20)").markRequired();
  flags.addString(&o.start, "start", "", "", "Window start (ISO 8601 local, required)");
  flags.addString(&o.end, "end", "", "", "Window end (ISO 8601 local, required)");
  flags.addString(&o.timeZone, "time-zone", "", "UTC", "Time zone for start/end (e.g. UTC, Pacific Standard Time)");
  flags.addInt(&o.interval, "interval", "", 30, "availabilityView slot size in minutes");
}

struct FindTimesOptions {
  std::vector<std::string> attendees;
  std::string duration;
  std::string start;
  std::string end;
  std::string timeZone;
  std::int64_t max = 20;
};

void declareFindTimesFlags(cmdline::FlagSet& flags, FindTimesOptions& o) {
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable, required)").markRequired();
  // The default is text, so an omitted flag goes through meetingDuration just like a typed one.
  flags.addString(&o.duration, "duration", "", "30m", "Meeting duration (e.g. 30m, 1h)");
  flags.addString(&o.start, "start", "", "", "Earliest start (ISO 8601 local)");
  flags.addString(&o.end, "end", "", "", "Latest end (ISO 8601 local)");
  flags.addString(&o.timeZone, "time-zone", "", "UTC", "Time zone for start/end (e.g. UTC, Pacific Standard Time)");
  flags.addInt(&o.max, "max", "", 20, "Maximum number of suggestions");
}

// Rethrows a parse failure behind a prefix that names the flag, since the parser knows nothing of
// where its text came from. Exceptions other than support::Error pass through unchanged.
std::chrono::nanoseconds meetingDuration(const std::string& text) {
  try {
    return support::parseDuration(text);
  } catch (const support::Error& e) {
    throw support::Error("invalid --duration: ", e);
  }
}

}  // namespace

std::unique_ptr<cmdline::Command> newCalendarFreeBusyCmd(const Globals& g) {
  return graphLeaf<FreeBusyOptions>(
      g,
      {.use = "freebusy",
       .shortHelp = "Show free/busy availability for attendees",
       .example = "  velmora calendar freebusy --attendee alice@example.com --attendee bob@example.com \\\n"
                  "    --start 2024-06-01T09:00:00 --end 2024-06-01T17:00:00 --interval 30"},
      declareFreeBusyFlags, [](const graph::Client& client, const FreeBusyOptions& o, const Run&) {
        return client.GetSchedule(o.attendees, o.start, o.end, o.timeZone, o.interval);
      });
}

std::unique_ptr<cmdline::Command> newCalendarFindTimesCmd(const Globals& g) {
  return graphLeaf<FindTimesOptions>(
      g,
      {.use = "find-times",
       .shortHelp = "Suggest meeting times that work for attendees (work/school accounts only)",
       .example = "  velmora calendar find-times --attendee alice@example.com --duration 30m \\\n"
                  "    --start 2024-06-01T09:00:00 --end 2024-06-05T17:00:00"},
      declareFindTimesFlags, [](const graph::Client& client, const FindTimesOptions& o, const Run&) {
        // Parsing happens in the handler, so the client has already been obtained, but it comes
        // before the request: a bad value ends the command without calling FindMeetingTimes. A
        // value of "1h" arrives there as 3,600,000,000,000 nanoseconds.
        const std::chrono::nanoseconds duration = meetingDuration(o.duration);
        return client.FindMeetingTimes(o.attendees, o.start, o.end, o.timeZone, duration, o.max);
      });
}

}  // namespace velmora::commands
