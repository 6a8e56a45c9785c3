#include "commands/calendar.h"
#include "graph/calendar.h"

namespace velmora::commands {
namespace {

constexpr const char* kZoneHelp = "Time zone for start/end (e.g. UTC, Pacific Standard Time)";

struct FreeBusyOptions {
  std::vector<std::string> attendees;
  TimeWindow window;
  // The same 30 is the flag's default in declareFreeBusyFlags; change both together.
  std::int64_t interval = 30;
};

void declareFreeBusyFlags(cmdline::FlagSet& flags, FreeBusyOptions& o) {
  // Required by the framework, so a run always has at least one attendee.
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable, max 20)").markRequired();
  flags.limitCount("attendee", 1, graph::kMaxScheduleAttendees, graph::kTooManyAttendees);
  addTimeWindowFlags(flags, o.window,
                     {.start = "Window start (ISO 8601 local, required)",
                      .end = "Window end (ISO 8601 local, required)",
                      .timeZone = kZoneHelp,
                      .bounds = WindowBounds::kRequired});
  flags.addInt(&o.interval, "interval", "", 30, "availabilityView slot size in minutes");
}

struct FindTimesOptions {
  std::vector<std::string> attendees;
  std::chrono::nanoseconds duration{};
  TimeWindow window;
  std::int64_t max = 20;
};

void declareFindTimesFlags(cmdline::FlagSet& flags, FindTimesOptions& o) {
  flags.addStringList(&o.attendees, "attendee", "", {}, "Attendee address (repeatable, required)").markRequired();
  // Judged once the client is there, like the command's other inputs.
  flags.addDuration(&o.duration, "duration", "", std::chrono::minutes(30), "Meeting duration (e.g. 30m, 1h)")
      .deferInvalid("invalid --duration: ");
  addTimeWindowFlags(flags, o.window,
                     {.start = "Earliest start (ISO 8601 local)", .end = "Latest end (ISO 8601 local)", .timeZone = kZoneHelp});
  flags.addInt(&o.max, "max", "", 20, "Maximum number of suggestions");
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
        return graph::Calendar(client).GetSchedule(o.attendees, o.window.start, o.window.end, o.window.timeZone, o.interval);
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
        return graph::Calendar(client).FindMeetingTimes(o.attendees, o.window.start, o.window.end, o.window.timeZone, o.duration, o.max);
      });
}

}  // namespace velmora::commands
