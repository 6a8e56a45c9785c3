#pragma once
// The inputs of the calendar operations, the fixed field list of event listings
// and the meeting-duration text Graph expects.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "graph/records_calendar.h"
#include "json/fields.h"

namespace velmora::graph {

// The "$select" of every event listing, keys from Event's declaration: no body,
// so listed events carry only BodyPreview.
inline constexpr std::string_view kEventSelect =
    json::keyList<Event, &Event::ID, &Event::Subject, &Event::BodyPreview, &Event::Start, &Event::End,
                  &Event::Location, &Event::Attendees, &Event::Organizer, &Event::IsAllDay, &Event::IsCancelled,
                  &Event::WebLink, &Event::OnlineMeetingURL>;

// Graph answers a schedule request for at most this many attendees, and the
// refusal of more ("%d" stands for the number given).
inline constexpr std::size_t kMaxScheduleAttendees = 20;
inline constexpr const char* kTooManyAttendees = "getSchedule supports at most 20 attendees per call, got %d";

// A new event; an empty text or list means "not given". Start and End are local
// date-times in TimeZone ("UTC" when empty), passed to Graph unparsed.
struct EventInput {
  std::string Subject;
  std::string Body;
  std::string ContentType;  // "Text" or "HTML"; "Text" when empty
  std::string Start;
  std::string End;
  std::string TimeZone;
  std::string Location;
  std::vector<std::string> Attendees;  // addresses, each a required attendee
};

// The changes to an event; only non-empty texts and lists are sent, so nothing
// can be cleared. TimeZone applies to Start and End and is never sent alone.
struct EventUpdate {
  std::string Subject;
  std::string Start;
  std::string End;
  std::string TimeZone;
  std::string Location;
  std::string Body;
  std::string ContentType;             // goes with Body only
  std::vector<std::string> Attendees;  // replaces every attendee of the event
};

// "PT<n>M" with n the whole minutes of duration (truncated toward zero), or 30
// when that is zero or negative: 1h30m gives PT90M, 90s PT1M, 45s PT30M.
std::string isoDuration(std::chrono::nanoseconds duration);

}  // namespace velmora::graph
