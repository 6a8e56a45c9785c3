// Free/busy (getSchedule) and meeting-time suggestions (findMeetingTimes),
// answered from the user's calendar and from the colleagues' published
// schedules: their meetings with the user plus their own, derived
// deterministically from their address.

#include <algorithm>
#include <cmath>

#include "sandbox/odata.h"
#include "sandbox/resources.h"
#include "sandbox/router.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// One stretch of time in a person's calendar, half-open: an item that ends at 10:30 leaves a slot
// starting at 10:30 untouched. Subject and location are filled for the mailbox's own user only.
struct BusyItem {
  Seconds start;
  Seconds end;
  std::string status;  // tentative, busy, oof, workingElsewhere
  std::string subject;
  std::string location;
};

// Offsets from midnight UTC. workingHours() repeats both limits as text, so a change here has to
// be made there too.
constexpr Seconds kWorkStart = 8 * kHour;
constexpr Seconds kWorkEnd = 17 * kHour;

// The longest window Graph looks at for free/busy times and for meeting-time
// suggestions (all time slots of one request together), and the most schedules
// one getSchedule call and attendees one findMeetingTimes call may name.
constexpr Seconds kLongestWindow = 62 * kDay;
// The error messages in getSchedule and findMeetingTimes spell out 20 and 100 as text and must
// follow these two limits.
constexpr size_t kMostSchedules = 20;
constexpr size_t kMostAttendees = 100;

// The output step of splitmix64: shifts and multiplications spread each input bit over the whole
// word, so that the small remainders busyOf takes from it vary even between neighbouring days.
std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// XORs in one byte and multiplies, byte by byte. Lower-casing first gives an address the same
// schedule however it is written, and unsigned char keeps bytes above 127 from being
// sign-extended.
std::uint64_t hashOf(const std::string& s) {
  std::uint64_t h = 1469598103934665603ULL;
  for (const unsigned char c : support::toLower(s)) h = (h ^ c) * 1099511628211ULL;
  return h;
}

bool isUser(const Mailbox& box, const std::string& address) {
  return support::toLower(address) == support::toLower(box.user.address);
}

// Compares without regard to case. The pointer leads into box.colleagues, so it holds only while
// that list is unchanged; nullptr means nobody there has the address.
const Person* colleague(const Mailbox& box, const std::string& address) {
  for (const Person& p : box.colleagues) {
    if (support::toLower(p.address) == support::toLower(address)) return &p;
  }
  return nullptr;
}

// The busy times of a person in [from, to); nullopt when the organisation does not know them.
std::optional<std::vector<BusyItem>> busyOf(Mailbox& box, const std::string& address, Seconds from, Seconds to) {
  std::vector<BusyItem> items;
  const bool self = isUser(box, address);
  // An unknown person gives nullopt, a known one without meetings an empty vector. Callers rely on
  // the difference: getSchedule reports an error entry for the first, and findMeetingTimes counts
  // the first as "unknown" and the second as "free".
  if (!self && colleague(box, address) == nullptr) return std::nullopt;
  for (const Event& e : box.events) {
    // Events that merely touch the window at either edge are left out, as are cancelled ones and
    // those shown as free, which take up no time.
    if (e.isCancelled || e.showAs == "free" || e.end <= from || e.start >= to) continue;
    bool involved = self;
    if (!self) {
      involved = support::toLower(e.organizer.address) == support::toLower(address);
      for (const Attendee& a : e.attendees) {
        // A colleague is bound by a meeting as its organizer or as an attendee who has not
        // declined; an unanswered invitation counts as well.
        involved = involved || (support::toLower(a.email.address) == support::toLower(address) && a.response != "declined");
      }
    }
    // Others see a colleague's shared meeting as plain "busy" without details, while the user's
    // own items keep their status, subject and location.
    if (involved) items.push_back({e.start, e.end, self ? e.showAs : "busy", self ? e.subject : "", self ? e.location : ""});
  }
  if (!self) {
    // The colleague's own meetings: one to three per working day, on the half hour.
    for (Seconds day = dayStart(from); day < to; day += kDay) {
      const int wd = weekday(day);
      if (wd == 0 || wd == 6) continue;
      // The seed depends on the address and the day, not on the window, so that getSchedule and
      // findMeetingTimes see the same meetings for a person whatever period each asks about.
      std::uint64_t h = mix(hashOf(address) ^ static_cast<std::uint64_t>(day));
      const int count = 1 + static_cast<int>(h % 3);
      for (int i = 0; i < count; ++i) {
        h = mix(h + static_cast<std::uint64_t>(i) + 1);
        // The remainder 0 to 13 gives starts from 09:00 to 15:30. The latest start with the
        // longest length, 90 minutes, ends at 17:00, so no meeting crosses midnight and the loop
        // may begin at the day of from.
        const Seconds start = day + kWorkStart + kHour + static_cast<Seconds>(h % 14) * 30 * kMinute;
        // Length and status come from higher bits than the start does, so the three are not tied
        // to one another.
        const Seconds length = (1 + static_cast<Seconds>((h >> 8) % 3)) * 30 * kMinute;
        const std::string status = (h >> 16) % 7 == 0 ? "tentative" : "busy";
        // Filtered only after the draw: skipping the draw for a meeting outside the window would
        // change the later ones of that day. Meetings of one day may overlap; statusIn sorts that
        // out.
        if (start < to && start + length > from) items.push_back({start, start + length, status, "", ""});
      }
    }
  }
  std::sort(items.begin(), items.end(), [](const BusyItem& a, const BusyItem& b) { return a.start < b.start; });
  return items;
}

// Strength of a status where several overlap. "free" and any unlisted text rank 0, so they never
// displace another status.
int rank(const std::string& status) {
  if (status == "oof") return 4;
  if (status == "busy") return 3;
  if (status == "tentative") return 2;
  if (status == "workingElsewhere") return 1;
  return 0;
}

// The digits of Graph's availabilityView. They are not in order of strength, since
// "workingElsewhere" is '4' but ranks lowest of the busy kinds, so compare statuses with rank and
// not with these.
char viewChar(const std::string& status) {
  if (status == "oof") return '3';
  if (status == "busy") return '2';
  if (status == "tentative") return '1';
  if (status == "workingElsewhere") return '4';
  return '0';
}

// The strongest status among the items overlapping [start, end).
std::string statusIn(const std::vector<BusyItem>& items, Seconds start, Seconds end) {
  std::string best = "free";
  for (const BusyItem& i : items) {
    // Strictly greater, so among equals the first stays. With a tentative and a busy item both in
    // the slot the result is "busy", whichever comes first.
    if (i.start < end && i.end > start && rank(i.status) > rank(best)) best = i.status;
  }
  return best;
}

// Gives the instant on the UTC time line together with the zone it was written in. The code after
// each check relies on fail not returning: v and z.instant are dereferenced without another test.
std::pair<Seconds, const Zone*> readInstant(const Value* v, const char* property) {
  if (v == nullptr) fail(400, "ErrorInvalidParameter", std::string("The '") + property + "' parameter is required.");
  const DateTimeZone dtz = readDateTimeZone(*v, property);
  const ZonedResult z = readZoned(dtz.dateTime, dtz.timeZone);
  if (z.badZone) {
    fail(400, "TimeZoneNotSupportedException",
         "A valid TimeZone value must be specified. The following TimeZone value is not supported: '" +
             dtz.timeZone + "'.");
  }
  if (z.badDateTime) {
    fail(400, "ErrorInvalidDatetimeFormat",
         std::string("The value '") + dtz.dateTime + "' of '" + property + "' is not a valid date-time.");
  }
  // A missing zone name counts as UTC here.
  return {*z.instant, findZone(dtz.timeZone.empty() ? "UTC" : dtz.timeZone)};
}

Object workingHours() {
  return Object{{"daysOfWeek", Array{"monday", "tuesday", "wednesday", "thursday", "friday"}},
                {"startTime", "08:00:00.0000000"},
                {"endTime", "17:00:00.0000000"},
                {"timeZone", Object{{"name", "UTC"}}}};
}

// Answers each address in turn: busyOf collects the items, statusIn condenses them into one digit
// per interval, and the items themselves follow in the zone of startTime. Problems with the
// request as a whole fail it before any schedule is computed.
Response getSchedule(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.calendar");
  body.allowOnly({"schedules", "startTime", "endTime", "availabilityViewInterval"});
  const Array* schedules = body.array("schedules");
  if (schedules == nullptr || schedules->empty()) {
    fail(400, "ErrorInvalidParameter", "The 'schedules' parameter must name at least one address.");
  }
  if (schedules->size() > kMostSchedules) {
    fail(400, "ErrorInvalidParameter", "The 'schedules' parameter can't name more than 20 addresses.");
  }
  // The zone of startTime is used for the times in the answer; that of endTime serves only to read
  // endTime.
  const auto [from, zone] = readInstant(body.get("startTime"), "startTime");
  const auto [to, endZone] = readInstant(body.get("endTime"), "endTime");
  (void)endZone;
  const std::int64_t interval = body.integer("availabilityViewInterval").value_or(30);
  if (interval < 5 || interval > 1440) {
    fail(400, "ErrorInvalidParameter", "The availabilityViewInterval must be between 5 and 1440 minutes.");
  }
  if (to <= from) fail(400, "ErrorInvalidTimeInterval", "The end time must come after the start time.");
  // Together with the least interval of 5 minutes this bounds the view: 62 days of 288 slots make
  // 17,856 characters per schedule.
  if (to - from > kLongestWindow) {
    fail(400, "ErrorInvalidTimeInterval", "The requested time window can't be longer than 62 days.");
  }
  Array value;
  for (const Value& s : *schedules) {
    if (!s.is<std::string>()) fail(400, "RequestBodyRead", "Every schedule must be an address string.");
    const std::string address = s.as<std::string>();
    const auto items = busyOf(c.box, address, from, to);
    // An unknown address gets an entry with an error in place of its times, and the other
    // addresses are still answered.
    if (!items) {
      value.emplace_back(Object{
          {"scheduleId", address},
          {"availabilityView", ""},
          {"scheduleItems", Array{}},
          {"workingHours", Value()},
          {"error", Object{{"message",
                            "The specified object was not found in the store., The process failed to get the correct "
                            "properties."},
                           {"responseCode", "ErrorMailRecipientNotFound"}}}});
      continue;
    }
    std::string view;
    // The last slot is cut at the end of the window. From 09:00 to 10:10 with an interval of 30
    // the slots start at 09:00, 09:30 and 10:00, which gives three digits.
    for (Seconds slot = from; slot < to; slot += interval * kMinute) {
      view += viewChar(statusIn(*items, slot, std::min(to, slot + interval * kMinute)));
    }
    Array scheduleItems;
    for (const BusyItem& i : *items) {
      Object item{{"isPrivate", false},
                  {"status", i.status},
                  {"start", dateTimeZoneJson(utcToZone(*zone, i.start), zoneName(*zone))},
                  {"end", dateTimeZoneJson(utcToZone(*zone, i.end), zoneName(*zone))}};
      // Left out when empty, so a colleague's items carry neither property.
      if (!i.subject.empty()) item["subject"] = i.subject;
      if (!i.location.empty()) item["location"] = i.location;
      scheduleItems.emplace_back(std::move(item));
    }
    value.emplace_back(Object{{"scheduleId", address},
                              {"availabilityView", view},
                              {"scheduleItems", std::move(scheduleItems)},
                              {"workingHours", workingHours()}});
  }
  return jsonResponse(200, Object{{"@odata.context", c.root() + "/$metadata#Collection(microsoft.graph.scheduleInformation)"},
                                  {"value", std::move(value)}});
}

struct Wanted {
  Address email;
  std::string type;
};

// Whether a slot fits the activity domain, reckoned in UTC. "personal" allows 08:00 to 20:00 on
// every day of the week, while "unknown" falls through to the working hours of "work".
bool insideHours(const std::string& domain, Seconds start, Seconds end) {
  if (domain == "unrestricted") return true;
  const Seconds day = dayStart(start);
  // A slot may end exactly at midnight but not run into the next day, except in the unrestricted
  // domain, which has returned by now.
  if (end > day + kDay) return false;
  if (domain == "personal") return start >= day + 8 * kHour && end <= day + 20 * kHour;
  const int wd = weekday(start);
  return wd != 0 && wd != 6 && start >= day + kWorkStart && end <= day + kWorkEnd;
}

// Tries each half hour of each window, scores it by the attendees' statuses, keeps the best and
// only then writes out who is available. The flags set on the way explain an empty result.
Response findMeetingTimes(Call& c) {
  const Object raw = Body::parse(c.request);
  const Body body(raw, "microsoft.graph.user");
  body.allowOnly({"attendees", "locationConstraint", "timeConstraint", "meetingDuration", "maxCandidates",
                  "isOrganizerOptional", "returnSuggestionReasons", "minimumAttendeePercentage"});
  std::vector<Wanted> attendees;
  if (const Array* list = body.array("attendees")) {
    for (const Value& v : *list) {
      if (!v.is<Object>()) fail(400, "RequestBodyRead", "Every attendee must be an object.");
      const Body a(v.as<Object>(), "microsoft.graph.attendeeBase");
      a.allowOnly({"emailAddress", "type"});
      Wanted w;
      // The address is wrapped as a recipient so that readRecipient can check it; a missing one is
      // passed on as null.
      w.email = readRecipient(Object{{"emailAddress", a.get("emailAddress") ? *a.get("emailAddress") : Value()}},
                              "attendees");
      w.type = a.string("type").value_or("required");
      if (w.type != "required" && w.type != "optional" && w.type != "resource") {
        fail(400, "RequestBodyRead",
             "Cannot convert the literal '" + w.type + "' to the expected type 'microsoft.graph.attendeeType'.");
      }
      attendees.push_back(w);
    }
    if (attendees.size() > kMostAttendees) {
      fail(400, "ErrorInvalidParameter", "The 'attendees' parameter can't name more than 100 attendees.");
    }
  }
  Seconds duration = 30 * kMinute;
  if (const auto text = body.string("meetingDuration")) {
    const auto parsed = parseIsoDuration(*text);
    if (!parsed || *parsed <= 0) {
      fail(400, "BadRequest", "Cannot convert the literal '" + *text + "' to the expected type 'Edm.Duration'.");
    }
    duration = *parsed;
  }
  // Zero and negative numbers become 1. The value is cast to size_t below, where a negative one
  // would turn into a huge limit.
  const std::int64_t maxCandidates = std::max<std::int64_t>(1, body.integer("maxCandidates").value_or(10));
  const bool reasons = body.boolean("returnSuggestionReasons").value_or(false);
  const bool organizerOptional = body.boolean("isOrganizerOptional").value_or(false);
  double minimum = 50;
  if (const Value* v = body.get("minimumAttendeePercentage"); v != nullptr && !v->isNull()) {
    if (v->is<std::int64_t>()) {
      minimum = static_cast<double>(v->as<std::int64_t>());
    } else if (v->is<double>()) {
      minimum = v->as<double>();
    } else {
      fail(400, "RequestBodyRead", "minimumAttendeePercentage must be a number.");
    }
  }

  std::string domain = "work";
  std::vector<std::pair<Seconds, Seconds>> windows;
  if (const Object* constraint = body.object("timeConstraint")) {
    const Body tc(*constraint, "microsoft.graph.timeConstraint");
    tc.allowOnly({"activityDomain", "timeslots", "timeSlots"});
    domain = tc.string("activityDomain").value_or("work");
    if (domain != "work" && domain != "personal" && domain != "unrestricted" && domain != "unknown") {
      fail(400, "RequestBodyRead",
           "Cannot convert the literal '" + domain + "' to the expected type 'microsoft.graph.activityDomain'.");
    }
    if (const Array* slots = tc.array("timeslots")) {
      Seconds total = 0;
      for (const Value& s : *slots) {
        if (!s.is<Object>()) fail(400, "RequestBodyRead", "Every time slot must be an object.");
        const Body slot(s.as<Object>(), "microsoft.graph.timeSlot");
        slot.allowOnly({"start", "end"});
        const Seconds start = readInstant(slot.get("start"), "start").first;
        const Seconds end = readInstant(slot.get("end"), "end").first;
        if (end <= start) fail(400, "ErrorInvalidTimeInterval", "A time slot must end after it starts.");
        // The limit applies to the sum, so many short slots can't add up to more work than one
        // long window. Overlapping slots count twice.
        total += end - start;
        if (total > kLongestWindow) {
          fail(400, "ErrorInvalidTimeInterval", "The requested time slots can't be longer than 62 days in all.");
        }
        windows.emplace_back(start, end);
      }
    }
  }
  if (windows.empty()) {
    // Without a constraint: from now to the end of the second working day ahead.
    Seconds end = dayStart(c.now);
    // On a Friday the loop passes Saturday and Sunday, counts Monday and Tuesday, and the window
    // ends on Wednesday at 00:00. An empty list of time slots leads here too.
    int working = 0;
    while (working < 2) {
      end += kDay;
      if (weekday(end) != 0 && weekday(end) != 6) ++working;
    }
    windows.emplace_back(c.now, end + kDay);
  }

  // Rounds now up to a half hour so that no suggestion lies in the past: 10:10 becomes 10:30, and
  // 10:30 stays.
  const Seconds earliest = (c.now + 30 * kMinute - 1) / (30 * kMinute) * (30 * kMinute);
  struct Suggestion {
    Seconds start;
    double confidence;
    std::string organizer;
    size_t window;  // whose attendees' busy times tell the availability
    Array availability = {};
  };
  // The attendees' statuses are kept for the chosen suggestions alone, so that
  // memory follows the window's length, not its length times the attendees.
  const auto statusOf = [&](const std::optional<std::vector<BusyItem>>& busy, Seconds t) {
    return busy ? statusIn(*busy, t, t + duration) : std::string("unknown");
  };
  std::vector<Suggestion> found;
  std::vector<std::vector<std::optional<std::vector<BusyItem>>>> theirs;  // per window, per attendee
  bool anyCandidate = false, organizerEverFree = false;
  for (const auto& [from, to] : windows) {
    const auto own = busyOf(c.box, c.box.user.address, from, to);
    // This reference is valid only within one round, since adding the next window may move the
    // elements of theirs.
    auto& busy = theirs.emplace_back();
    for (const Wanted& w : attendees) busy.push_back(busyOf(c.box, w.email.address, from, to));
    // Starts lie on half hours even if the window doesn't begin on one, and a slot must end within
    // the window, the only period for which busy times were fetched.
    for (Seconds t = std::max(earliest, (from + 30 * kMinute - 1) / (30 * kMinute) * (30 * kMinute));
         t + duration <= to; t += 30 * kMinute) {
      if (!insideHours(domain, t, t + duration)) continue;
      anyCandidate = true;
      const std::string mine = statusIn(*own, t, t + duration);
      if (mine == "free") organizerEverFree = true;
      if (mine != "free" && !organizerOptional) continue;
      double score = 0;
      for (const auto& b : busy) {
        const std::string status = statusOf(b, t);
        // Half a point for a tentative or unknown attendee. One free, one unknown and one busy
        // give 1.5 of 3, a confidence of 50.0, which just meets the default minimum. Optional
        // attendees and resources weigh as much as required ones.
        score += status == "free" ? 1.0 : (status == "tentative" || status == "unknown") ? 0.5 : 0.0;
      }
      // Without attendees there is nothing to divide by, and the slot counts as certain. Otherwise
      // the percentage is rounded to one decimal: 2 of 3 gives 66.7.
      const double confidence = attendees.empty() ? 100.0 : std::round(1000.0 * score / attendees.size()) / 10.0;
      if (confidence < minimum) continue;
      found.push_back({t, confidence, mine, theirs.size() - 1});
    }
  }
  // The first sort keeps equal confidences in the order of the windows as the caller gave them,
  // and that decides who survives the cut. The second sort only puts the survivors in order of
  // time within each confidence.
  std::stable_sort(found.begin(), found.end(),
                   [](const Suggestion& a, const Suggestion& b) { return a.confidence > b.confidence; });
  if (found.size() > static_cast<size_t>(maxCandidates)) found.resize(static_cast<size_t>(maxCandidates));
  std::stable_sort(found.begin(), found.end(), [](const Suggestion& a, const Suggestion& b) {
    return a.confidence != b.confidence ? a.confidence > b.confidence : a.start < b.start;
  });
  for (Suggestion& s : found) {
    for (size_t i = 0; i < attendees.size(); ++i) {
      // The window index leads back to the busy times that were fetched for this slot; another
      // window's list could lack the meetings that matter here.
      s.availability.emplace_back(Object{
          {"attendee", Object{{"type", attendees[i].type},
                              {"emailAddress", Object{{"address", attendees[i].email.address}}}}},
          {"availability", statusOf(theirs[s.window][i], s.start)}});
    }
  }

  Array suggestions;
  for (const Suggestion& s : found) {
    const bool everyone = s.confidence >= 100.0;
    suggestions.emplace_back(Object{
        {"confidence", s.confidence},
        {"organizerAvailability", s.organizer},
        {"suggestionReason",
         !reasons ? ""
         : everyone
             ? "Suggested because it is one of the nearest times when all attendees are available."
             : "Suggested because it is one of the nearest times when most attendees are available."},
        {"meetingTimeSlot", Object{{"start", dateTimeZoneJson(s.start, "UTC")},
                                   {"end", dateTimeZoneJson(s.start + duration, "UTC")}}},
        {"attendeeAvailability", s.availability},
        {"locations", Array{}}});
  }
  std::string empty;
  if (suggestions.empty()) {
    // The order of the tests matters: without any slot inside the allowed hours neither flag says
    // anything about people, so that case comes first.
    empty = !anyCandidate ? "Unknown" : !organizerEverFree ? "OrganizerUnavailable" : "AttendeesUnavailable";
  }
  return jsonResponse(200, Object{{"@odata.context", c.root() + "/$metadata#microsoft.graph.meetingTimeSuggestionsResult"},
                                  {"emptySuggestionsReason", empty},
                                  {"meetingTimeSuggestions", std::move(suggestions)}});
}

}  // namespace

void addScheduleRoutes(Router& router) {
  router.add("POST", "me/calendar/getSchedule", getSchedule);
  router.add("POST", "me/findMeetingTimes", findMeetingTimes);
}

}  // namespace velmora::sandbox
