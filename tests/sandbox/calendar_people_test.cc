// The calendar, free/busy and suggestions, contacts, To Do and automatic replies.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox/client.h"

namespace velmora::sandbox::testing {
namespace {

// The colons, the dollar signs and the slash are already percent-encoded because the client sends
// targets exactly as written. The window covers a single day, up to its last second.
const char* kToday = "/me/calendarView?startDateTime=2024-06-03T00%3A00%3A00&endDateTime=2024-06-03T23%3A59%3A59"
                     "&%24orderby=start%2FdateTime&%24top=50";

// An upcoming invitation the user has not answered.
json::Object invitation(Client& c) {
  // Eight days from the first sandbox day, with a page size of 200 so that the search needs no
  // second page for up to 200 events.
  const Reply r = c.get("/me/calendarView?startDateTime=2024-06-03T00:00:00&endDateTime=2024-06-11T00:00:00&%24top=200");
  for (const auto& v : r.items()) {
    const auto& e = v.as<json::Object>();
    // The user's own meetings are left out because answering one is refused, as
    // InvitationResponses checks at its end; a cancelled one is no use for an answer either.
    if (e.at("isOrganizer") == json::Value(false) && e.at("isCancelled") == json::Value(false) &&
        e.at("responseStatus").as<json::Object>().at("response") == json::Value("notResponded")) {
      // Returns a copy, since e refers into the reply r, which is gone once the function returns.
      return e;
    }
  }
  // Records the failure without stopping the test, so the caller carries on with an empty object.
  ADD_FAILURE() << "no invitation waiting for an answer";
  return {};
}

TEST(SandboxCalendar, TodayHasMeetingsInOrder) {
  Fixture f;
  const Reply today = f.client().get(kToday);
  ASSERT_EQ(today.status, 200) << today.body;
  ASSERT_GE(today.items().size(), 3U);
  // Starts empty, which sorts before any other string, so the first event passes the order check.
  std::string previous;
  for (const auto& v : today.items()) {
    const auto& start = v.as<json::Object>().at("start").as<json::Object>();
    // The order check below compares text, which is only sound when all times share one zone.
    EXPECT_EQ(start.at("timeZone"), json::Value("UTC"));
    const std::string at = start.at("dateTime").as<std::string>();
    EXPECT_EQ(at.substr(0, 10), "2024-06-03");
    // Fixed-width times sort as text in time order: "2024-06-03T09:30" comes before
    // "2024-06-03T10:00". Equal starts are allowed, since two meetings may begin together.
    EXPECT_GE(at, previous);
    previous = at;
  }
  EXPECT_EQ(f.client().get("/me/calendarView?startDateTime=2024-06-03T00:00:00").status, 400) << "a window needs both ends";
}

// Takes one event through its whole life by its id, then sends two bodies that must be refused,
// each wrong in a single way.
TEST(SandboxCalendar, EventsAreCreatedChangedAndDeleted) {
  Fixture f;
  Client& c = f.client();
  const Reply created = c.post("/me/events", R"({"subject":"Lunch","start":{"dateTime":"2024-06-04T12:00:00",
      "timeZone":"Pacific Standard Time"},"end":{"dateTime":"2024-06-04T13:00:00","timeZone":"Pacific Standard Time"},
      "attendees":[{"emailAddress":{"address":"priya.raman@larkspur.example"},"type":"required"}]})");
  ASSERT_EQ(created.status, 201) << created.body;
  // Pacific time in June is seven hours behind UTC, so 12:00 becomes 19:00. Applying the winter
  // offset of eight hours would give 20:00 and fail here.
  EXPECT_EQ(created.text({"start", "dateTime"}), "2024-06-04T19:00:00.0000000") << "shown in UTC, daylight time applied";
  // The times are converted to UTC, so the zone the event was created in survives only in this
  // field.
  EXPECT_EQ(created.text({"originalStartTimeZone"}), "Pacific Standard Time");
  EXPECT_EQ(created.at({"isOrganizer"}), json::Value(true));
  const std::string id = created.text({"id"});
  // Sends the start alone to show that a patch leaves other fields as they were. The new start of
  // 18:30 is still before the stored end, 13:00 Pacific or 20:00 UTC, so the event stays the right
  // way round.
  const Reply moved = c.patch(path("/me/events/", id), R"({"start":{"dateTime":"2024-06-04T18:30:00","timeZone":"UTC"}})");
  EXPECT_EQ(moved.text({"start", "dateTime"}), "2024-06-04T18:30:00.0000000");
  EXPECT_EQ(moved.text({"subject"}), "Lunch");
  EXPECT_EQ(c.del(path("/me/events/", id)).status, 204);
  // The id must stop resolving, which shows that the delete took effect and was not merely
  // acknowledged.
  EXPECT_EQ(c.get(path("/me/events/", id)).status, 404);

  // Only the start has an unknown zone; the end is valid, so the error code can be tied to the
  // zone name.
  const Reply badZone = c.post("/me/events", R"({"subject":"x","start":{"dateTime":"2024-06-04T12:00:00","timeZone":"Mars/Olympus"},
      "end":{"dateTime":"2024-06-04T13:00:00","timeZone":"UTC"}})");
  EXPECT_EQ(badZone.status, 400);
  EXPECT_EQ(badZone.errorCode(), "TimeZoneNotSupportedException");
  // Both zones are valid and the end is one hour before the start, which leaves the order as the
  // only reason to refuse.
  const Reply backwards = c.post("/me/events", R"({"subject":"x","start":{"dateTime":"2024-06-04T12:00:00","timeZone":"UTC"},
      "end":{"dateTime":"2024-06-04T11:00:00","timeZone":"UTC"}})");
  EXPECT_EQ(backwards.errorCode(), "ErrorCalendarEndDateIsEarlierThanStartDate");
}

// The steps share one invitation and their order matters: the refused answers come first and must
// leave it unanswered, the tentative one changes its state, and the decline removes it, so nothing
// can use its id afterwards.
TEST(SandboxCalendar, InvitationResponses) {
  Fixture f;
  Client& c = f.client();
  const json::Object invite = invitation(c);
  const std::string id = invite.at("id").as<std::string>();
  // A fragment without outer braces, to be spliced after the other fields of a body; each use
  // supplies the comma before it and the brace after it.
  const std::string proposal = R"("proposedNewTime":{"start":{"dateTime":"2024-06-05T15:00:00","timeZone":"UTC"},
      "end":{"dateTime":"2024-06-05T16:00:00","timeZone":"UTC"}})";

  // The proposal itself is well formed, and the same text is accepted further down, so the refusal
  // comes from sendResponse being false.
  const Reply silent = c.post(path("/me/events/", id, "/tentativelyAccept"), R"({"sendResponse":false,)" + proposal + "}");
  EXPECT_EQ(silent.status, 400) << "a new time is proposed only with a response";
  EXPECT_EQ(silent.errorCode(), "ErrorInvalidRequest");
  // sendResponse is true this time, which leaves the accept action as the reason for the 400.
  const Reply onAccept = c.post(path("/me/events/", id, "/accept"), R"({"sendResponse":true,)" + proposal + "}");
  EXPECT_EQ(onAccept.status, 400) << "accept takes no proposal";

  // Counted after the two refused requests and just before the valid one, so the later difference
  // of one belongs to the tentative answer alone.
  const size_t sentBefore = c.get("/me/mailFolders/sentitems").at({"totalItemCount"}).as<std::int64_t>();
  EXPECT_EQ(c.post(path("/me/events/", id, "/tentativelyAccept"),
                   R"({"sendResponse":true,"comment":"Could we move it?",)" + proposal + "}").status, 202);
  // The 202 only acknowledges the request, so the new state is read back from the event itself.
  EXPECT_EQ(c.get(path("/me/events/", id)).text({"responseStatus", "response"}), "tentativelyAccepted");
  EXPECT_EQ(c.get("/me/mailFolders/sentitems").at({"totalItemCount"}).as<std::int64_t>(),
            static_cast<std::int64_t>(sentBefore + 1)) << "the response went to the organizer";

  // Declined without a response to the organizer; the event must leave the calendar all the same.
  EXPECT_EQ(c.post(path("/me/events/", id, "/decline"), R"({"sendResponse":false})").status, 202);
  EXPECT_EQ(c.get(path("/me/events/", id)).status, 404) << "a declined meeting leaves the calendar";

  // Creates a new event because the invitation is gone by now. The signed-in user becomes its
  // organizer, which is what makes the accept invalid.
  const Reply own = c.post("/me/events", R"({"subject":"Mine","start":{"dateTime":"2024-06-06T09:00:00","timeZone":"UTC"},
      "end":{"dateTime":"2024-06-06T10:00:00","timeZone":"UTC"}})");
  EXPECT_EQ(c.post(path("/me/events/", own.text({"id"}), "/accept"), R"({"sendResponse":true})").status, 400)
      << "the organizer does not answer their own meeting";
}

// Asks for three schedules at once: the user's, a colleague's and an unknown address. The unknown
// one must give an error in its own entry while the request as a whole still succeeds.
TEST(SandboxCalendar, FreeBusyComesFromTheCalendar) {
  Fixture f;
  Client& c = f.client();
  const Reply r = c.post("/me/calendar/getSchedule", R"({"schedules":["dana.whitfield@larkspur.example",
      "priya.raman@larkspur.example","nobody@elsewhere.example"],"startTime":{"dateTime":"2024-06-03T08:00:00",
      "timeZone":"UTC"},"endTime":{"dateTime":"2024-06-03T18:00:00","timeZone":"UTC"},"availabilityViewInterval":30})");
  ASSERT_EQ(r.status, 200) << r.body;
  ASSERT_EQ(r.items().size(), 3U);
  const std::string mine = r.text({"value", "0", "availabilityView"});
  // One character stands for one slot: 08:00 to 18:00 is 600 minutes, and 600 / 30 = 20.
  EXPECT_EQ(mine.size(), 20U) << "ten hours in slots of 30 minutes";
  // Slot 3 starts at 08:00 plus 3 times 30 minutes, which is 09:30. In this view '0' means free
  // and '2' means busy.
  EXPECT_EQ(mine[3], '2') << "the 09:30 stand-up is busy";
  EXPECT_FALSE(r.at({"value", "0", "scheduleItems"}).as<json::Array>().empty());
  EXPECT_EQ(r.text({"value", "1", "availabilityView"}).size(), 20U);
  EXPECT_EQ(r.text({"value", "1", "availabilityView"})[3], '2') << "Priya organizes the stand-up";
  // The "2" in the path is an array index, so this reads the third schedule, in the order the
  // addresses were sent.
  EXPECT_EQ(r.text({"value", "2", "error", "responseCode"}), "ErrorMailRecipientNotFound");

  // A valid address and window with an interval of 3 minutes, so the interval is what gets
  // refused.
  const Reply badInterval = c.post("/me/calendar/getSchedule", R"({"schedules":["priya.raman@larkspur.example"],
      "startTime":{"dateTime":"2024-06-03T08:00:00","timeZone":"UTC"},"endTime":{"dateTime":"2024-06-03T18:00:00",
      "timeZone":"UTC"},"availabilityViewInterval":3})");
  EXPECT_EQ(badInterval.status, 400);
}

// Checks one endpoint against the other: each start that findMeetingTimes suggests must be a free
// slot in what getSchedule reports for both people.
TEST(SandboxCalendar, MeetingTimesAvoidBusyTimes) {
  Fixture f;
  Client& c = f.client();
  const Reply r = c.post("/me/findMeetingTimes", R"({"attendees":[{"type":"required","emailAddress":
      {"address":"aiko.tanaka@larkspur.example"}}],"meetingDuration":"PT30M","maxCandidates":5,
      "returnSuggestionReasons":true,"timeConstraint":{"timeslots":[{"start":{"dateTime":"2024-06-04T08:00:00",
      "timeZone":"UTC"},"end":{"dateTime":"2024-06-04T17:00:00","timeZone":"UTC"}}]}})");
  ASSERT_EQ(r.status, 200) << r.body;
  const auto& suggestions = r.at({"meetingTimeSuggestions"}).as<json::Array>();
  ASSERT_FALSE(suggestions.empty());
  EXPECT_LE(suggestions.size(), 5U);
  // Uses the same window as the suggestions and slots as long as the meeting, so that a start time
  // can be turned into an index in the view.
  const Reply schedule = c.post("/me/calendar/getSchedule", R"({"schedules":["dana.whitfield@larkspur.example",
      "aiko.tanaka@larkspur.example"],"startTime":{"dateTime":"2024-06-04T08:00:00","timeZone":"UTC"},
      "endTime":{"dateTime":"2024-06-04T17:00:00","timeZone":"UTC"},"availabilityViewInterval":30})");
  // Results follow the order of the request: entry 0 is the signed-in user, entry 1 the attendee.
  const std::string mine = schedule.text({"value", "0", "availabilityView"});
  const std::string hers = schedule.text({"value", "1", "availabilityView"});
  for (const auto& s : suggestions) {
    const auto& slot = s.as<json::Object>().at("meetingTimeSlot").as<json::Object>();
    const std::string start = slot.at("start").as<json::Object>().at("dateTime").as<std::string>();
    // In "2024-06-04T10:30:00" the hour is at offset 11 and the minute at offset 14, which gives
    // 10 and 30.
    const int hour = std::stoi(start.substr(11, 2)), minute = std::stoi(start.substr(14, 2));
    // Two slots an hour counted from 08:00: 10:30 gives (10 - 8) * 2 + 1 = 5. A 30-minute meeting
    // that starts on the half hour fills one slot, so one character decides it.
    const size_t index = static_cast<size_t>((hour - 8) * 2 + minute / 30);
    // Stops the test before the lookup when a start is outside the window. An hour before 8 makes
    // the index negative, and the cast turns that into a huge value that fails here too.
    ASSERT_LT(index, mine.size());
    EXPECT_EQ(mine[index], '0') << start;
    EXPECT_EQ(hers[index], '0') << start;
    // The number may be decoded as an integer or as a floating-point value, depending on how it
    // was written, so both forms of 100 are accepted.
    const json::Value& confidence = s.as<json::Object>().at("confidence");
    EXPECT_TRUE(confidence == json::Value(100) || confidence == json::Value(100.0)) << start;
  }
  // Durations are written in ISO 8601 form, like PT30M above; plain words must be refused, not
  // replaced by a default.
  EXPECT_EQ(c.post("/me/findMeetingTimes", R"({"meetingDuration":"thirty minutes"})").status, 400);
}

// A getSchedule body for addresses over [start, end) in UTC.
std::string scheduleBody(const std::vector<std::string>& addresses, const std::string& start, const std::string& end) {
  // Builds the quoted list by hand: a and b become "a","b", with the comma added from the second
  // address on. Nothing is escaped, so addresses must not contain quotes or backslashes.
  std::string list;
  for (const auto& a : addresses) list += (list.empty() ? "\"" : ",\"") + a + "\"";
  return R"({"schedules":[)" + list + R"(],"startTime":{"dateTime":")" + start +
         R"(","timeZone":"UTC"},"endTime":{"dateTime":")" + end +
         R"(","timeZone":"UTC"},"availabilityViewInterval":30})";
}

// A findMeetingTimes body with attendees and one time slot per (start, end) pair, in UTC.
std::string meetingBody(const std::vector<std::string>& attendees,
                        const std::vector<std::pair<std::string, std::string>>& slots) {
  std::string list;
  for (const auto& a : attendees) {
    // The std::string around the condition is needed because adding two string literals with +
    // does not compile.
    list += std::string(list.empty() ? "" : ",") + R"({"type":"required","emailAddress":{"address":")" + a + R"("}})";
  }
  std::string windows;
  for (const auto& [start, end] : slots) {
    windows += std::string(windows.empty() ? "" : ",") + R"({"start":{"dateTime":")" + start +
               R"(","timeZone":"UTC"},"end":{"dateTime":")" + end + R"(","timeZone":"UTC"}})";
  }
  // The unrestricted domain keeps working hours from narrowing the search, so the window and
  // attendee counts are what a case varies.
  return R"({"attendees":[)" + list +
         R"(],"meetingDuration":"PT30M","timeConstraint":{"activityDomain":"unrestricted","timeslots":[)" + windows +
         "]}}";
}

// Tests each limit from both sides, with the largest accepted value and the next one up: 62 days
// and one second more, 20 and 21 schedules, 100 and 101 attendees.
TEST(SandboxCalendar, WindowsAndNamesAreBoundedAsGraphBoundsThem) {
  Fixture f;
  Client& c = f.client();
  const std::string aiko = "aiko.tanaka@larkspur.example";
  const std::vector<std::string> one{aiko};
  // One address repeated is enough, because the limits count entries, not different people; the
  // accepted cases also show that duplicates are allowed.
  std::vector<std::string> twenty(20, aiko), hundred(100, aiko);
  const std::string start = "2024-06-03T00:00:00";
  // 27 days to the end of June, 31 in July and 4 in August make 62.
  const std::string days62 = "2024-08-04T00:00:00";  // 62 days after start
  const std::string beyond = "2024-08-04T00:00:01";
  // wantCode is empty for a case that should succeed, so the same comparison also proves that no
  // error code came back.
  struct Case {
    const char* name;
    std::string path;
    std::string body;
    int wantStatus;
    std::string wantCode;
  };
  // The 10,000-year windows would need about 175 million slots of 30 minutes and must be refused.
  // The two slots of 40 days are each under the limit, but together they cover 80 days and span
  // far more, so checking slots one by one would wrongly let them through.
  const Case cases[] = {
      {"free/busy over 62 days", "/me/calendar/getSchedule", scheduleBody(one, start, days62), 200, ""},
      {"free/busy over a second more", "/me/calendar/getSchedule", scheduleBody(one, start, beyond), 400,
       "ErrorInvalidTimeInterval"},
      {"free/busy over 10,000 years", "/me/calendar/getSchedule",
       scheduleBody(one, "0001-01-01T00:00:00", "9999-12-31T00:00:00"), 400, "ErrorInvalidTimeInterval"},
      {"free/busy of 20 schedules", "/me/calendar/getSchedule", scheduleBody(twenty, start, days62), 200, ""},
      {"free/busy of 21 schedules", "/me/calendar/getSchedule",
       scheduleBody(std::vector<std::string>(21, aiko), start, days62), 400, "ErrorInvalidParameter"},
      {"suggestions within 62 days", "/me/findMeetingTimes", meetingBody(one, {{start, days62}}), 200, ""},
      {"suggestions within a second more", "/me/findMeetingTimes", meetingBody(one, {{start, beyond}}), 400,
       "ErrorInvalidTimeInterval"},
      {"suggestions within 10,000 years", "/me/findMeetingTimes",
       meetingBody(one, {{"0001-01-01T00:00:00", "9999-12-31T00:00:00"}}), 400, "ErrorInvalidTimeInterval"},
      {"suggestions within two slots of 40 days", "/me/findMeetingTimes",
       meetingBody(one, {{start, "2024-07-13T00:00:00"}, {"2025-01-01T00:00:00", "2025-02-10T00:00:00"}}), 400,
       "ErrorInvalidTimeInterval"},
      {"suggestions for 100 attendees", "/me/findMeetingTimes", meetingBody(hundred, {{start, days62}}), 200, ""},
      {"suggestions for 101 attendees", "/me/findMeetingTimes",
       meetingBody(std::vector<std::string>(101, aiko), {{start, days62}}), 400, "ErrorInvalidParameter"},
  };
  for (const auto& k : cases) {
    // Adds the case name to failure messages; since the checks below do not stop the test, one
    // failing row still lets the others run.
    SCOPED_TRACE(k.name);
    const Reply r = c.post(k.path, k.body);
    // Shows only the start of the body, because a 62-day view alone has 62 * 48 = 2976 characters
    // per schedule.
    EXPECT_EQ(r.status, k.wantStatus) << r.body.substr(0, 300);
    EXPECT_EQ(r.errorCode(), k.wantCode);
    if (k.wantStatus != 200) {
      EXPECT_FALSE(r.text({"error", "message"}).empty());
    }
  }
}

TEST(SandboxPeople, ContactsAreListedCreatedAndChanged) {
  Fixture f;
  Client& c = f.client();
  const Reply listed = c.get("/me/contacts?%24orderby=displayName&%24top=100");
  ASSERT_GT(listed.items().size(), 20U);
  std::string previous;
  for (const auto& v : listed.items()) {
    // Compared in lower case because the expected order ignores case; by bytes, "adam" would sort
    // after "Zoe".
    const std::string name = lower(v.as<json::Object>().at("displayName").as<std::string>());
    EXPECT_GE(name, previous);
    previous = name;
  }
  const Reply created = c.post("/me/contacts", R"({"givenName":"Ann","surname":"Lee","emailAddresses":
      [{"name":"Ann Lee","address":"ann@example.com"}]})");
  ASSERT_EQ(created.status, 201);
  // No display name was sent, so it has to be put together from the given name and surname.
  EXPECT_EQ(created.text({"displayName"}), "Ann Lee");
  const std::string id = created.text({"id"});
  EXPECT_EQ(c.patch(path("/me/contacts/", id), R"({"companyName":"Lee & Co"})").text({"companyName"}), "Lee & Co");
  // Reads the contact again, since the reply to the patch could echo the change without it being
  // stored.
  EXPECT_EQ(c.get(path("/me/contacts/", id)).text({"companyName"}), "Lee & Co");
  EXPECT_EQ(c.del(path("/me/contacts/", id)).status, 204);
  EXPECT_EQ(c.get(path("/me/contacts/", id)).status, 404);
  // Four addresses make the whole contact fail; it must not be created with only some of them.
  EXPECT_EQ(c.post("/me/contacts", R"({"givenName":"Too","emailAddresses":[{"address":"a@x"},{"address":"b@x"},
      {"address":"c@x"},{"address":"d@x"}]})").status, 400);
}

TEST(SandboxPeople, TasksAreCreatedAndCompleted) {
  Fixture f;
  Client& c = f.client();
  const Reply lists = c.get("/me/todo/lists?$top=100");
  ASSERT_GE(lists.items().size(), 3U);
  // The default list has to come first, and its id is the one the rest of the test uses.
  EXPECT_EQ(lists.text({"value", "0", "wellknownListName"}), "defaultList");
  const std::string list = lists.text({"value", "0", "id"});
  const Reply created = c.post(path("/me/todo/lists/", list, "/tasks"), R"({"title":"Buy milk",
      "dueDateTime":{"dateTime":"2024-06-10T17:00:00","timeZone":"UTC"}})");
  ASSERT_EQ(created.status, 201) << created.body;
  EXPECT_EQ(created.text({"status"}), "notStarted");
  EXPECT_EQ(created.text({"dueDateTime", "dateTime"}), "2024-06-10T17:00:00.0000000");
  const std::string task = created.text({"id"});
  // The inner path builds "/tasks/" plus the encoded task id and is passed as the suffix of the
  // outer one. Both ids are encoded this way while the slashes between them stay separators.
  const Reply done = c.patch(path("/me/todo/lists/", list, path("/tasks/", task)), R"({"status":"completed"})");
  EXPECT_EQ(done.text({"status"}), "completed");
  // The request carried only the status, so the completion time must have been filled in by the
  // sandbox.
  EXPECT_FALSE(done.text({"completedDateTime", "dateTime"}).empty());
  // The task still exists at this point, so the 400 is about the unknown status value, not a
  // missing task.
  EXPECT_EQ(c.patch(path("/me/todo/lists/", list, path("/tasks/", task)), R"({"status":"done"})").status, 400);
  EXPECT_EQ(c.del(path("/me/todo/lists/", list, path("/tasks/", task))).status, 204);
  EXPECT_EQ(c.get(path("/me/todo/lists/", list, path("/tasks/", task))).status, 404);
}

TEST(SandboxPeople, AutomaticRepliesAreSetAndRead) {
  Fixture f;
  Client& c = f.client();
  // Each test has its own fixture, so the setting starts out disabled whatever other tests did.
  EXPECT_EQ(c.get("/me/mailboxSettings/automaticRepliesSetting").text({"status"}), "disabled");
  const Reply set = c.patch("/me/mailboxSettings", R"({"automaticRepliesSetting":{"status":"scheduled",
      "externalAudience":"contactsOnly","internalReplyMessage":"Away","externalReplyMessage":"Away",
      "scheduledStartDateTime":{"dateTime":"2024-06-07T00:00:00","timeZone":"UTC"},
      "scheduledEndDateTime":{"dateTime":"2024-06-10T00:00:00","timeZone":"UTC"}}})");
  ASSERT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(set.text({"automaticRepliesSetting", "status"}), "scheduled");
  // The change goes through the whole settings object but is read from the setting alone, so the
  // paths below lack the leading automaticRepliesSetting.
  const Reply read = c.get("/me/mailboxSettings/automaticRepliesSetting");
  EXPECT_EQ(read.text({"externalAudience"}), "contactsOnly");
  EXPECT_EQ(read.text({"scheduledEndDateTime", "dateTime"}), "2024-06-10T00:00:00.0000000");
  // Sends only the status: the nested object must be merged into the stored one, since replacing
  // it would lose "Away".
  EXPECT_EQ(c.patch("/me/mailboxSettings", R"({"automaticRepliesSetting":{"status":"disabled"}})")
                .text({"automaticRepliesSetting", "internalReplyMessage"}),
            "Away") << "disabling keeps the messages";
}

}  // namespace
}  // namespace velmora::sandbox::testing
