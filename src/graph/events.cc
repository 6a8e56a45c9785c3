/*
 * Lists, reads, creates, changes, deletes and answers calendar events through Graph requests.
 * Input is checked and turned into a record first, so a missing subject, an empty update or an
 * unknown response word throws before anything is sent. Updates and responses have record types of
 * their own, whose JSON field tables decide what is left out when empty. Listings go page by page
 * to a consumer, and the form that returns a list collects those same pages.
 */
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "graph/calendar.h"
#include "graph/paging.h"
#include "graph/request.h"
#include "graph/url.h"
#include "graph/walk.h"
#include "support/quote.h"

namespace velmora::graph {
namespace {

// The largest page a listing asks for; larger limits are met by following next links.
constexpr std::int64_t kPageSize = 100;

// The action words of the invitation commands and Graph's names for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kResponseActions{{
    {"accept", "accept"},
    {"decline", "decline"},
    {"tentative", "tentativelyAccept"},
}};

// The changes of an update; every field is left out when not given.
struct eventPatch {
  std::string Subject;
  // The record fields are optional so that an absent one can be told from one with empty members;
  // the text and the list count as absent when empty. An update can therefore set a field but not
  // clear it.
  std::optional<DateTimeTimeZone> Start;
  std::optional<DateTimeTimeZone> End;
  std::optional<graph::Location> Location;
  std::optional<ItemBody> Body;
  json::List<Attendee> Attendees;
};

// The body of an invitation response.
struct eventResponse {
  bool SendResponse = true;
  std::string Comment;
  std::optional<TimeSlot> ProposedNewTime;
};

std::string zoneOrUTC(const std::string& zone) { return zone.empty() ? "UTC" : zone; }

ItemBody itemBody(const std::string& contentType, const std::string& content) {
  return {contentType.empty() ? "Text" : contentType, content};
}

// Each address gets an empty name and the type "required"; no addresses give an empty list, which
// an update leaves out.
json::List<Attendee> requiredAttendees(const std::vector<std::string>& addresses) {
  json::List<Attendee> attendees;
  for (const auto& address : addresses) attendees.push_back({{"", address}, "required"});
  return attendees;
}

}  // namespace
}  // namespace velmora::graph

namespace velmora::json {

// The specializations stand between the two halves of the graph namespace because they must be
// declared before allEmpty or a request first uses them for these types.
template <>
struct Record<graph::eventPatch> {
  using P = graph::eventPatch;
  static constexpr auto fields = std::make_tuple(
      field("Subject", "subject", &P::Subject, kOmitEmpty), field("Start", "start", &P::Start, kOmitEmpty),
      field("End", "end", &P::End, kOmitEmpty), field("Location", "location", &P::Location, kOmitEmpty),
      field("Body", "body", &P::Body, kOmitEmpty), field("Attendees", "attendees", &P::Attendees, kOmitEmpty));
};

template <>
struct Record<graph::eventResponse> {
  using R = graph::eventResponse;
  // SendResponse has no kOmitEmpty, unlike the other two: false is a choice that Graph has to be
  // told, and leaving it out would lose it.
  static constexpr auto fields = std::make_tuple(
      field("SendResponse", "sendResponse", &R::SendResponse), field("Comment", "comment", &R::Comment, kOmitEmpty),
      field("ProposedNewTime", "proposedNewTime", &R::ProposedNewTime, kOmitEmpty));
};

}  // namespace velmora::json

namespace velmora::graph {

void Calendar::ListEvents(const std::string& start, const std::string& end, std::int64_t limit,
                        const PageConsumer<Event>& consume) const {
  std::map<std::string, std::string> query{
      {"$top", std::to_string(limit >= 1 && limit < kPageSize ? limit : kPageSize)},
      {"$select", std::string(kEventSelect)},
      {"$orderby", "start/dateTime"},
  };
  std::string path = "/me/events";
  // Only both bounds together select calendarView, which lists the single occurrences of recurring
  // events within the range. With one bound missing, the plain event listing is used.
  if (!start.empty() && !end.empty()) {
    path = "/me/calendarView";
    query["startDateTime"] = start;
    query["endDateTime"] = end;
  }
  client_.Walk<Event>(withQuery(path, query), limit, consume);
}

json::List<Event> Calendar::ListEvents(const std::string& start, const std::string& end, std::int64_t limit) const {
  json::List<Event> events;
  ListEvents(start, end, limit, collectInto(events));
  return events;
}

Event Calendar::GetEvent(const std::string& id) const {
  Event event;
  client_.Do("GET", "/me/events/" + pathSegment(id, "event ID"), kNoBody, event);
  return event;
}

void Calendar::DeleteEvent(const std::string& id) const { client_.Delete("/me/events/" + pathSegment(id, "event ID")); }

Event Calendar::CreateEvent(const EventInput& input) const {
  if (input.Subject.empty()) throw support::Error("an event needs a subject");
  if (input.Start.empty() || input.End.empty()) throw support::Error("an event needs a start and an end");
  // One zone serves both start and end, and it is UTC when none is given.
  const std::string zone = zoneOrUTC(input.TimeZone);
  Event event;
  event.Subject = input.Subject;
  event.Start = {input.Start, zone};
  event.End = {input.End, zone};
  if (!input.Body.empty()) event.Body = itemBody(input.ContentType, input.Body);
  if (!input.Location.empty()) event.Location = graph::Location{input.Location};
  event.Attendees = requiredAttendees(input.Attendees);
  Event created;
  client_.Do("POST", "/me/events", event, created);
  return created;
}

Event Calendar::UpdateEvent(const std::string& id, const EventUpdate& update) const {
  const std::string zone = zoneOrUTC(update.TimeZone);
  eventPatch patch;
  patch.Subject = update.Subject;
  // The zone travels only inside a start or an end, so an update that gives just a time zone
  // changes nothing and ends in "no fields to update".
  if (!update.Start.empty()) patch.Start = DateTimeTimeZone{update.Start, zone};
  if (!update.End.empty()) patch.End = DateTimeTimeZone{update.End, zone};
  if (!update.Location.empty()) patch.Location = graph::Location{update.Location};
  if (!update.Body.empty()) patch.Body = itemBody(update.ContentType, update.Body);
  patch.Attendees = requiredAttendees(update.Attendees);
  // Tested on the finished patch, so a field added to eventPatch and its field table is covered
  // without a change here.
  if (json::allEmpty(patch)) throw support::Error("no fields to update");
  Event updated;
  client_.Do("PATCH", "/me/events/" + pathSegment(id, "event ID"), patch, updated);
  return updated;
}

void Calendar::RespondToEvent(const std::string& id, const std::string& action, const std::string& comment,
                            bool sendResponse, const std::optional<TimeSlot>& proposal) const {
  std::string_view graphAction;
  for (const auto& [word, name] : kResponseActions) {
    if (word == action) graphAction = name;
  }
  // No name in the table is empty, so an empty result means that no word matched. The match is
  // exact: "tentative" becomes "tentativelyAccept", while "Accept" is refused.
  if (graphAction.empty()) {
    throw support::Error("invalid RSVP action " + support::quote(action) + " (want accept, decline, or tentative)");
  }
  if (proposal && action == "accept") throw support::Error("a new time can be proposed only with tentative or decline");
  // Graph refuses a proposed time that the organizer is not told about.
  if (proposal && !sendResponse) throw support::Error("a new time cannot be proposed without a response");
  const eventResponse body{sendResponse, comment, proposal};
  // The action is the last part of the path, so declining posts to /me/events/{id}/decline; the
  // answer is not decoded.
  client_.Do("POST", "/me/events/" + pathSegment(id, "event ID") + "/" + std::string(graphAction), body, kNoResult);
}

}  // namespace velmora::graph
