#pragma once
// The calendar operations of a Graph client, their inputs, the fixed field list
// of event listings and the meeting-duration text Graph expects.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/client.h"
#include "graph/records_calendar.h"
#include "json/fields.h"
#include "json/value.h"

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

// The calendar operations, each a request of client.
class Calendar {
 public:
  explicit Calendar(const Client& client) : client_(client) {}
  // The face keeps a reference: it cannot be made from a client about to go.
  explicit Calendar(const Client&& client) = delete;

  // Calendar events (events.cc). Every one addresses the signed-in user's default calendar.

  // The events in ascending start order, at most limit when limit is above zero;
  // the calendar view of the window when start and end are both given, else the
  // plain event list (a lone bound is dropped). Null when there are none.
  json::List<Event> ListEvents(const std::string& start, const std::string& end, std::int64_t limit) const;
  // The same, page by page.
  void ListEvents(const std::string& start, const std::string& end, std::int64_t limit,
                  const PageConsumer<Event>& consume) const;
  // One event with its body.
  Event GetEvent(const std::string& id) const;
  void DeleteEvent(const std::string& id) const;
  // Posts a new event and returns it as Graph made it. Throws "an event needs a
  // subject", then "an event needs a start and an end", before any request.
  Event CreateEvent(const EventInput& input) const;
  // Sends only the fields given and returns the updated event. Throws "no fields
  // to update" before any request when there are none.
  Event UpdateEvent(const std::string& id, const EventUpdate& update) const;
  // Answers an invitation: action is "accept", "decline" or "tentative";
  // sendResponse false keeps the organizer uninformed; a proposal suggests
  // another time (decline and tentative only, and only with a response sent).
  // Every refusal comes before any request.
  void RespondToEvent(const std::string& id, const std::string& action, const std::string& comment,
                      bool sendResponse, const std::optional<TimeSlot>& proposal) const;

  // Availability (schedule.cc).

  // The free/busy schedules of 1 to 20 attendees over start..end in zone ("UTC"
  // when empty), in slots of interval minutes (30 unless above zero).
  json::List<ScheduleInfo> GetSchedule(const std::vector<std::string>& attendees, const std::string& start,
                                       const std::string& end, const std::string& zone, std::int64_t interval) const;
  // Graph's meeting-time suggestions for the attendees, all required; the window
  // is sent only when start and end are both given. maxCandidates 20 unless above zero.
  MeetingTimes FindMeetingTimes(const std::vector<std::string>& attendees, const std::string& start,
                                const std::string& end, const std::string& zone, std::chrono::nanoseconds duration,
                                std::int64_t maxCandidates) const;

 private:
  const Client& client_;
};

}  // namespace velmora::graph
