// Events: listing, the calendar view of a window, reading, creating, updating,
// deleting, and the invitation responses.

#include <algorithm>

#include "sandbox/mail.h"
#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// The reference points at the stored event, so changes through it reach the mailbox, and erasing
// from c.box.events can leave it dangling. An unknown id ends in notFound, which must not return.
Event& eventOf(Call& c, const std::string& id) {
  Event* e = c.box.findEvent(id);
  if (e == nullptr) notFound();
  return *e;
}

// Serves both the plain list and the calendar view. With window set, both time parameters are
// required and limit the events; otherwise from and to stay unused.
Response listEvents(Call& c, bool window) {
  const Request& r = c.request;
  allowOptions(r, {"$top", "$skip", "$select", "$orderby"});
  const Selection select = parseSelect(r, eventProperties(), "microsoft.graph.event");
  const Page page = readPage(r, 10, 1000);
  // Each name allowed here needs a matching comparison in the sort below. A name without one would
  // be accepted but leave cmp at 0, and so have no effect on the order.
  std::vector<SortKey> order = parseOrderBy(
      r, {"start/dateTime", "end/dateTime", "subject", "createdDateTime", "lastModifiedDateTime"},
      "microsoft.graph.event");
  Seconds from = 0, to = 0;
  if (window) {
    const auto start = r.param("startDateTime"), end = r.param("endDateTime");
    if (!start || !end) {
      fail(400, "ErrorInvalidParameter",
           "This request requires a time window specified by the query string parameters StartDateTime and "
           "EndDateTime.");
    }
    const auto s = parseIso(*start), e = parseIso(*end);
    if (!s) fail(400, "ErrorInvalidParameter", "The value '" + *start + "' of parameter 'StartDateTime' is invalid.");
    if (!e) fail(400, "ErrorInvalidParameter", "The value '" + *end + "' of parameter 'EndDateTime' is invalid.");
    from = s->utc();
    to = e->utc();
  }
  std::vector<const Event*> events;
  for (const Event& e : c.box.events) {
    // Keeps events that overlap the window, with touching ends left out. For 09:00 to 10:00, an
    // event from 09:30 to 11:00 is in, while 08:00 to 09:00 and 10:00 to 11:00 are out. The last
    // clause lets in an event of no length at exactly 09:00, which the end > from test would drop.
    if (!window || (e.start < to && (e.end > from || (e.end == e.start && e.start >= from)))) events.push_back(&e);
  }
  if (order.empty()) order.push_back({"start/dateTime", false});
  std::stable_sort(events.begin(), events.end(), [&](const Event* a, const Event* b) {
    // The first key on which the two events differ decides. Events equal on every key compare as
    // false both ways, and the stable sort leaves them in stored order.
    for (const auto& key : order) {
      int cmp = 0;
      if (key.property == "start/dateTime") cmp = a->start < b->start ? -1 : a->start > b->start;
      if (key.property == "end/dateTime") cmp = a->end < b->end ? -1 : a->end > b->end;
      if (key.property == "createdDateTime") cmp = a->created < b->created ? -1 : a->created > b->created;
      if (key.property == "lastModifiedDateTime") cmp = a->modified < b->modified ? -1 : a->modified > b->modified;
      if (key.property == "subject") {
        // Subjects are compared without regard to letter case, so "alpha" sorts before "Beta".
        const auto x = support::toLower(a->subject), y = support::toLower(b->subject);
        cmp = x < y ? -1 : x > y;
      }
      if (cmp != 0) return key.descending ? cmp > 0 : cmp < 0;
    }
    return false;
  });
  std::vector<Object> items;
  for (const Event* e : events) items.push_back(project(eventJson(c, *e), select));
  return pageResponse(c, window ? "me/calendarView" : "me/events", items, page);
}

// The answer to a create or an update: the whole event, with no $select applied.
Response eventAnswer(Call& c, int status, const Event& e) {
  Object body = eventJson(c, e);
  body["@odata.context"] = c.context("events/$entity");
  return jsonResponse(status, body);
}

// Reads a start or end: the instant and the zone name as given.
std::pair<Seconds, std::string> readWhen(const Value& v, const char* property) {
  const DateTimeZone dtz = readDateTimeZone(v, property);
  if (dtz.dateTime.empty()) {
    fail(400, "ErrorInvalidRequest", std::string("Your request can't be completed. The '") + property +
                                         "' property needs a dateTime.");
  }
  // The zone is judged before the date-time, so a value with both wrong is reported as a bad zone.
  // The instant is read only after both flags have been ruled out.
  const ZonedResult z = readZoned(dtz.dateTime, dtz.timeZone);
  if (z.badZone) {
    fail(400, "TimeZoneNotSupportedException",
         "A valid TimeZone value must be specified. The following TimeZone value is not supported: '" +
             dtz.timeZone + "'.");
  }
  if (z.badDateTime) {
    fail(400, "ErrorInvalidDatetimeFormat",
         std::string("The value '") + dtz.dateTime + "' of property '" + property + "' is not a valid date-time.");
  }
  return {*z.instant, dtz.timeZone.empty() ? "UTC" : dtz.timeZone};
}

// Builds the complete new list, so a previous attendee who is not in it is dropped. One who is
// listed again keeps the recorded response, matched by address without regard to case. A status
// sent by the client is accepted but not read.
std::vector<Attendee> readAttendees(const Array& list, const std::vector<Attendee>& previous) {
  std::vector<Attendee> out;
  for (const Value& v : list) {
    if (!v.is<Object>()) fail(400, "RequestBodyRead", "Every attendee must be an object.");
    const Body b(v.as<Object>(), "microsoft.graph.attendee");
    b.allowOnly({"emailAddress", "type", "status"});
    Attendee a;
    // Wraps the address in an object of its own, so that readRecipient sees a plain recipient
    // without the attendee's type and status.
    a.email = readRecipient(Object{{"emailAddress", b.get("emailAddress") ? *b.get("emailAddress") : Value()}},
                            "attendees");
    const std::string type = b.string("type").value_or("required");
    if (type != "required" && type != "optional" && type != "resource") {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + type + "' to the expected type 'microsoft.graph.attendeeType'.");
    }
    a.type = type;
    for (const Attendee& p : previous) {
      if (support::toLower(p.email.address) == support::toLower(a.email.address)) {
        a.response = p.response;
        a.responseTime = p.responseTime;
      }
    }
    out.push_back(a);
  }
  return out;
}

// Changes only the fields present in the body, which lets create and update share it. A failure
// partway leaves the earlier fields already changed, so callers pass an event that is not yet in
// the mailbox and run checkTimes afterwards.
void readEventFields(const Body& body, Event& e) {
  if (const auto subject = body.string("subject")) e.subject = *subject;
  // A body object replaces type and content together. One that holds just content sets the type to
  // text, even if the event was html before, and one without content empties the text.
  if (const Object* b = body.object("body")) {
    const Body itemBody(*b, "microsoft.graph.itemBody");
    itemBody.allowOnly({"contentType", "content"});
    const std::string type = itemBody.string("contentType").value_or("text");
    if (!equalsIgnoreCase(type, "text") && !equalsIgnoreCase(type, "html")) {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + type + "' to the expected type 'microsoft.graph.bodyType'.");
    }
    e.html = equalsIgnoreCase(type, "html");
    e.body = itemBody.string("content").value_or("");
  }
  // The instant and its zone name are set as a pair. When an update sends just one end, the other
  // keeps its stored value, and checkTimes judges the combination.
  if (const Value* v = body.get("start")) std::tie(e.start, e.startZone) = readWhen(*v, "start");
  if (const Value* v = body.get("end")) std::tie(e.end, e.endZone) = readWhen(*v, "end");
  if (const Object* loc = body.object("location")) {
    const Body l(*loc, "microsoft.graph.location");
    l.allowOnly({"displayName", "locationType", "locationEmailAddress", "address", "uniqueId", "uniqueIdType"});
    // The display name is the one part kept; the other location members are accepted and ignored.
    e.location = l.string("displayName").value_or("");
  }
  if (const Array* list = body.array("attendees")) e.attendees = readAttendees(*list, e.attendees);
  if (const auto allDay = body.boolean("isAllDay")) e.isAllDay = *allDay;
  if (const auto showAs = body.string("showAs")) {
    static const char* kValues[] = {"free", "tentative", "busy", "oof", "workingElsewhere", "unknown"};
    if (std::none_of(std::begin(kValues), std::end(kValues), [&](const char* v) { return *showAs == v; })) {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + *showAs + "' to the expected type 'microsoft.graph.freeBusyStatus'.");
    }
    e.showAs = *showAs;
  }
  if (const auto importance = body.string("importance")) e.importance = lower(*importance);
  if (const auto sensitivity = body.string("sensitivity")) e.sensitivity = *sensitivity;
  if (const auto online = body.boolean("isOnlineMeeting")) e.isOnlineMeeting = *online;
  if (const auto requested = body.boolean("responseRequested")) e.responseRequested = *requested;
  if (const auto proposals = body.boolean("allowNewTimeProposals")) e.allowNewTimeProposals = *proposals;
  if (const Array* categories = body.array("categories")) {
    // The list is replaced, not extended, so an empty array removes all categories.
    e.categories.clear();
    for (const Value& v : *categories) {
      if (!v.is<std::string>()) fail(400, "RequestBodyRead", "Every category must be a string.");
      e.categories.push_back(v.as<std::string>());
    }
  }
}

// Must run after all fields are read, since it compares values that may come from different
// requests. An ordinary event may have no length. An all-day one needs both ends on whole
// multiples of kDay and apart: 3 * kDay to 4 * kDay passes, 3 * kDay to 3 * kDay does not.
void checkTimes(const Event& e) {
  if (e.end < e.start) {
    fail(400, "ErrorCalendarEndDateIsEarlierThanStartDate", "The end date occurs before the start date.");
  }
  if (e.isAllDay && ((e.start % kDay) != 0 || (e.end % kDay) != 0 || e.end == e.start)) {
    fail(400, "ErrorPropertyValidationFailure",
         "An all-day event must start and end at midnight and last at least one day.");
  }
}

// Shared by create and update. isReminderOn, reminderMinutesBeforeStart and onlineMeetingProvider
// are accepted here, but readEventFields stores nothing for them.
const std::vector<std::string_view> kEventFields = {
    "subject",         "body",       "start",      "end",        "location",          "attendees",
    "isAllDay",        "showAs",     "importance", "sensitivity", "isOnlineMeeting", "responseRequested",
    "allowNewTimeProposals", "categories", "isReminderOn", "reminderMinutesBeforeStart", "onlineMeetingProvider"};

Response createEvent(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.event");
  body.allowOnly(kEventFields);
  // Checked here because readEventFields passes over a missing start or end without complaint.
  if (!body.has("start") || !body.has("end")) {
    fail(400, "ErrorInvalidRequest", "Your request can't be completed. An event needs both a start and an end.");
  }
  Event e;
  e.id = c.box.newId('E');
  // The organizer and the response are set by the server; kEventFields holds neither, so the
  // client has no field for them.
  e.organizer = Address{c.box.user.name, c.box.user.address};
  e.isOrganizer = true;
  e.response = "organizer";
  e.created = e.modified = c.now;
  readEventFields(body, e);
  checkTimes(e);
  // The remainder is at most 899999, so the number has six digits. A creation time of 1700000000
  // leaves 800000, which gives 900000.
  if (e.isOnlineMeeting) e.onlineMeetingUrl = "https://meet.larkspur.example/j/" + std::to_string(100000 + e.created % 900000);
  c.box.events.push_back(e);
  return eventAnswer(c, 201, c.box.events.back());
}

Response updateEvent(Call& c) {
  Event& e = eventOf(c, c.arg(0));
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.event");
  body.allowOnly(kEventFields);
  // The work is done on a copy and moved back once the checks have passed, so a refused update
  // leaves the stored event as it was.
  Event updated = e;
  readEventFields(body, updated);
  checkTimes(updated);
  // An existing link is kept. Turning the online meeting off does not clear it either, so turning
  // it on again brings back the same one.
  if (updated.isOnlineMeeting && updated.onlineMeetingUrl.empty()) {
    updated.onlineMeetingUrl = "https://meet.larkspur.example/j/" + std::to_string(100000 + c.now % 900000);
  }
  updated.modified = c.now;
  e = std::move(updated);
  return eventAnswer(c, 200, e);
}

Response respond(Call& c, const std::string& action) {
  Event& e = eventOf(c, c.arg(0));
  Object raw;
  // The request body is optional. Without one, raw stays empty and the defaults below apply: no
  // comment, and a response is sent.
  if (!c.request.body.empty()) raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.event");
  // Tested before allowOnly, whose list includes proposedNewTime for the other two actions.
  if (action == "accept" && body.has("proposedNewTime")) {
    fail(400, "RequestBodyRead",
         "The parameter 'proposedNewTime' in the request payload is not a valid parameter for the operation "
         "'accept'.");
  }
  body.allowOnly({"comment", "sendResponse", "proposedNewTime"});
  const std::string comment = body.string("comment").value_or("");
  const bool send = body.boolean("sendResponse").value_or(true);
  if (e.isOrganizer) {
    fail(400, "ErrorInvalidRequest",
         "Your request can't be completed. You can't respond to this meeting because you're the meeting organizer.");
  }
  if (e.isCancelled) fail(400, "ErrorInvalidRequest", "Your request can't be completed. This meeting was cancelled.");
  std::optional<std::pair<Seconds, Seconds>> proposal;
  if (const Object* slot = body.object("proposedNewTime")) {
    if (!send) {
      fail(400, "ErrorInvalidRequest",
           "Your request can't be completed. A new time can be proposed only when a response is sent "
           "(sendResponse must be true).");
    }
    if (!e.allowNewTimeProposals) {
      fail(400, "ErrorInvalidRequest",
           "Your request can't be completed. The organizer doesn't allow new time proposals for this meeting.");
    }
    const Body s(*slot, "microsoft.graph.timeSlot");
    s.allowOnly({"start", "end"});
    if (!s.has("start") || !s.has("end")) {
      fail(400, "ErrorInvalidRequest", "Your request can't be completed. A proposed time needs a start and an end.");
    }
    const auto start = readWhen(*s.get("start"), "start");
    const auto end = readWhen(*s.get("end"), "end");
    // Stricter than checkTimes: a proposed slot of no length is refused as well.
    if (end.first <= start.first) {
      fail(400, "ErrorCalendarEndDateIsEarlierThanStartDate", "The end date occurs before the start date.");
    }
    proposal = std::make_pair(start.first, end.first);
  }

  // A copy, because erase_if moves events around while it runs and e refers to one of them; the id
  // it compares with must not change.
  const Event answered = e;
  if (send) {
    const char* word = action == "accept" ? "Accepted" : action == "decline" ? "Declined" : "Tentative";
    Message m = newDraft(c);
    // A proposal replaces the action's word, so declining "Budget" with a new time sends "New Time
    // Proposed: Budget" rather than "Declined: Budget".
    m.subject = std::string(proposal ? "New Time Proposed" : word) + ": " + e.subject;
    m.to.push_back(e.organizer);
    m.body = comment;
    if (proposal) {
      m.body += std::string(comment.empty() ? "" : "\n\n") + "Proposed new time: " + isoZ(proposal->first) +
                " - " + isoZ(proposal->second);
    }
    deliver(c, std::move(m), true);
  }
  // Comes after the message is built, since that reads the subject and organizer through e, which
  // must not be used once the event is erased.
  if (action == "decline") {
    // Exchange takes a declined meeting off the calendar.
    std::erase_if(c.box.events, [&](const Event& x) { return x.id == answered.id; });
  } else {
    e.response = action == "accept" ? "accepted" : "tentativelyAccepted";
    e.showAs = action == "accept" ? "busy" : "tentative";
    e.responseTime = c.now;
    e.modified = c.now;
  }
  return emptyResponse(202);
}

}  // namespace

void addCalendarRoutes(Router& router) {
  // Both prefixes lead to the same handlers and the same events.
  for (const char* prefix : {"me/", "me/calendar/"}) {
    const std::string p = prefix;
    router.add("GET", p + "events", [](Call& c) { return listEvents(c, false); });
    router.add("POST", p + "events", createEvent);
    router.add("GET", p + "calendarView", [](Call& c) { return listEvents(c, true); });
    router.add("GET", p + "events/{}", [](Call& c) {
      allowOptions(c.request, {"$select"});
      const Selection select = parseSelect(c.request, eventProperties(), "microsoft.graph.event");
      Object body = project(eventJson(c, eventOf(c, c.arg(0))), select);
      // Added after project, so that $select cannot remove it.
      body["@odata.context"] = c.context("events/$entity");
      return jsonResponse(200, body);
    });
    router.add("PATCH", p + "events/{}", updateEvent);
    router.add("DELETE", p + "events/{}", [](Call& c) {
      // The id is copied first for the same reason as in respond, and eventOf turns an unknown id
      // into an error before anything is erased.
      const std::string id = eventOf(c, c.arg(0)).id;
      std::erase_if(c.box.events, [&](const Event& e) { return e.id == id; });
      return emptyResponse(204);
    });
    router.add("POST", p + "events/{}/accept", [](Call& c) { return respond(c, "accept"); });
    router.add("POST", p + "events/{}/decline", [](Call& c) { return respond(c, "decline"); });
    router.add("POST", p + "events/{}/tentativelyAccept", [](Call& c) { return respond(c, "tentativelyAccept"); });
  }
}

}  // namespace velmora::sandbox
