// The calendar commands, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/url.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using Args = std::vector<std::string>;

// Drives the calendar commands from the command line to the Graph double and back, checking the
// request that went out and the text that came out. Two builders describe the same numbered event,
// one as Graph sends it and one as the program prints it, so a listing of any length can be
// checked by number. The base fixture registers the event endpoints and supplies two runners, one
// for a success with a single request and one for a refusal with none. The free/busy and
// meeting-time fixtures add their own answers first and then call the base setup, which starts the
// double and signs in.
constexpr const char* kSelect =
    "%24select=id%2Csubject%2CbodyPreview%2Cstart%2Cend%2Clocation%2Cattendees%2Corganizer%2CisAllDay%2C"
    "isCancelled%2CwebLink%2ConlineMeetingUrl";

// An event as Graph lists it with the listing's "$select".
std::string listed(int i) {
  // The number goes into the ID, subject, preview, room and link, so a wrong or misplaced event
  // shows up in the text. The etag, location type, attendee response, false flags and null meeting
  // URL are there to be left out again by the printed form.
  const std::string n = std::to_string(i);
  return R"({"@odata.etag":"W/\"e\"","id":"ev)" + n + R"(","subject":"Meeting )" + n + R"(","bodyPreview":"Agenda )" +
         n +
         R"(","start":{"dateTime":"2024-06-01T09:00:00.0000000","timeZone":"UTC"},)"
         R"("end":{"dateTime":"2024-06-01T10:00:00.0000000","timeZone":"UTC"},)"
         R"("location":{"displayName":"Room )" +
         n +
         R"(","locationType":"default"},)"
         R"("attendees":[{"type":"required","status":{"response":"none"},)"
         R"("emailAddress":{"name":"Bob","address":"bob@example.com"}}],)"
         R"("organizer":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},)"
         R"("isAllDay":false,"isCancelled":false,"webLink":"https://outlook.example/?itemid=ev)" +
         n + R"(&exvsurl=1","onlineMeetingUrl":null})";
}

// How velmora writes listed(i).
std::string written(int i) {
  // Differs from the listed form in more than the dropped members: the attendee has emailAddress
  // before type, and the ampersand of the link is written as a JSON escape. In a raw literal that
  // escape is six plain characters, which is what the output must contain.
  const std::string n = std::to_string(i);
  return R"({"id":"ev)" + n + R"(","subject":"Meeting )" + n + R"(","bodyPreview":"Agenda )" + n +
         R"(","start":{"dateTime":"2024-06-01T09:00:00.0000000","timeZone":"UTC"},)"
         R"("end":{"dateTime":"2024-06-01T10:00:00.0000000","timeZone":"UTC"},"location":{"displayName":"Room )" +
         n +
         R"("},"attendees":[{"emailAddress":{"name":"Bob","address":"bob@example.com"},"type":"required"}],)"
         R"("organizer":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},)"
         R"("webLink":"https://outlook.example/?itemid=ev)" +
         n + R"(\u0026exvsurl=1"})";
}

std::vector<std::string> calendar(int count) {
  std::vector<std::string> items;
  for (int i = 1; i <= count; ++i) items.push_back(listed(i));
  return items;
}

// The full event Graph answers a create, an update or a get with.
constexpr const char* kFullEvent =
    R"({"id":"AAMk/ev=","subject":"Lunch","bodyPreview":"Soup","body":{"contentType":"html","content":"<p>Soup</p>"},)"
    R"("start":{"dateTime":"2024-06-01T12:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-01T13:00:00.0000000","timeZone":"UTC"},"location":{"displayName":"Canteen"},)"
    R"("attendees":[],"organizer":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},"isAllDay":false,)"
    R"("isCancelled":false,"webLink":"https://outlook.example/lunch","onlineMeetingUrl":""})";
// Left out compared with the answer above: the empty attendee list, the two false flags and the
// empty meeting URL. Angle brackets in the body become JSON escapes, and the closing newline is
// part of the constant, so tests compare it with the whole output.
constexpr const char* kFullEventWritten =
    R"({"id":"AAMk/ev=","subject":"Lunch","bodyPreview":"Soup",)"
    R"("body":{"contentType":"html","content":"\u003cp\u003eSoup\u003c/p\u003e"},)"
    R"("start":{"dateTime":"2024-06-01T12:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-01T13:00:00.0000000","timeZone":"UTC"},"location":{"displayName":"Canteen"},)"
    R"("organizer":{"emailAddress":{"name":"Ann","address":"ann@example.com"}},"webLink":"https://outlook.example/lunch"})"
    "\n";

// Gives the decoded pairs, so a test can look up $top by its plain name where the raw target has
// %24top.
std::vector<std::pair<std::string, std::string>> params(const doubles::RecordedRequest& r) {
  return support::parseQuery(r.query());
}

// Takes the first list by value and appends to that copy, so a shared base such as required or
// twenty can be extended row after row without carrying flags over. The additions go last, after
// the command words.
Args with(Args args, const Args& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

class CalendarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 230 events read at 100 a page take three requests, the last of which brings 30; the paging
    // rows rely on that number.
    graph_.collection("/me/events", calendar(230));
    graph_.collection("/me/calendarView", calendar(3));
    graph_.answer("GET", "/me/events/.+", [](const httplib::Request& r) {
      // An ID of missing stands for an event that does not exist; other IDs, also one holding a
      // slash, get the same full event.
      if (r.path.ends_with("/missing")) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(200, kFullEvent);
    });
    graph_.answer("DELETE", "/me/events/.+", Answer(204, ""));
    graph_.answer("POST", "/me/events", Answer(201, kFullEvent));
    graph_.answer("PATCH", "/me/events/.+", Answer(200, kFullEvent));
    // The group in the pattern admits these three action names, so the tentative command has to
    // translate its own word to tentativelyAccept to be answered here. An ID of refused picks the
    // error instead.
    graph_.answer("POST", "/me/events/.+/(accept|decline|tentativelyAccept)", [](const httplib::Request& r) {
      if (r.path.find("/refused/") != std::string::npos) {
        return doubles::graphError(400, "ErrorInvalidRequest", "Your request can't be completed.");
      }
      return Answer(202, "");
    });
    graph_.start();
    signIn(sandbox_, graph_);
  }

  RunResult run(const Args& args) { return sandbox_.run(args); }

  // Runs args expecting success and exactly one request, which it returns.
  doubles::RecordedRequest runOne(const Args& args, RunResult* result = nullptr) {
    graph_.clearRequests();
    const RunResult r = run(args);
    // Non-fatal checks, since gtest's ASSERT macros need a function returning void; the run goes
    // on and the remaining checks still report.
    EXPECT_EQ(r.status, 0) << r.err;
    if (result != nullptr) *result = r;
    const auto seen = graph_.requests();
    EXPECT_EQ(seen.size(), 1u);
    // With no request recorded, a default record goes back, so the caller's comparisons fail in
    // the ordinary way instead of indexing an empty vector.
    return seen.empty() ? doubles::RecordedRequest{} : seen[0];
  }

  // Runs args expecting the error message and no request at all.
  void expectRefused(const Args& args, const std::string& wantError) {
    graph_.clearRequests();
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), wantError);
    // A refusal by Graph also ends with status 1 and no output; the empty request list is what
    // shows that the program itself refused.
    EXPECT_TRUE(graph_.requests().empty());
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

// Listing, retrieval and deletion.

TEST_F(CalendarTest, ListSendsTheDefaultQueryAndPrintsJSON) {
  RunResult r;
  const auto seen = runOne({"calendar", "list"}, &r);
  EXPECT_EQ(seen.method, "GET");
  // The raw target is compared, which fixes the order of the parameters and their encoding: %24 is
  // the dollar sign and %2F the slash in start/dateTime. No --top was given, so 25 is the default
  // limit.
  EXPECT_EQ(seen.target, std::string("/v1.0/me/events?%24orderby=start%2FdateTime&") + kSelect + "&%24top=25");
  EXPECT_EQ(seen.header("Authorization"), "Bearer tok-e2e");
  std::string want = "[";
  for (int i = 1; i <= 25; ++i) {
    if (i > 1) want += ',';
    want += written(i);
  }
  EXPECT_EQ(r.out, want + "]\n");
}

TEST_F(CalendarTest, ListPrintsTextAndTableForms) {
  RunResult r;
  // For a listing, text means one JSON object per line without the surrounding array, so two
  // events give two lines.
  runOne({"calendar", "list", "--top", "2", "-o", "text"}, &r);
  EXPECT_EQ(r.out, written(1) + "\n" + written(2) + "\n");
  runOne({"cal", "list", "--top", "2", "-o", "table"}, &r);
  // The table shows values the JSON leaves out, such as false flags and the missing body, and
  // prints the link's ampersand unescaped. Columns are padded to their widest cell plus two
  // spaces; the last cell is empty here, so both rows end in two blanks.
  EXPECT_EQ(r.out,
            "ID   SUBJECT    BODYPREVIEW  BODY   START                              END                                "
            "LOCATION   ATTENDEES                           ORGANIZER                 ISALLDAY  ISCANCELLED  "
            "WEBLINK                                        ONLINEMEETINGURL\n"
            "ev1  Meeting 1  Agenda 1     <nil>  {2024-06-01T09:00:00.0000000 UTC}  {2024-06-01T10:00:00.0000000 UTC}  "
            "&{Room 1}  [{{Bob bob@example.com} required}]  &{{Ann ann@example.com}}  false     false        "
            "https://outlook.example/?itemid=ev1&exvsurl=1  \n"
            "ev2  Meeting 2  Agenda 2     <nil>  {2024-06-01T09:00:00.0000000 UTC}  {2024-06-01T10:00:00.0000000 UTC}  "
            "&{Room 2}  [{{Bob bob@example.com} required}]  &{{Ann ann@example.com}}  false     false        "
            "https://outlook.example/?itemid=ev2&exvsurl=1  \n");
}

TEST_F(CalendarTest, ListHonoursTopAndAllInPagesOfAHundred) {
  struct Case {
    const char* name;
    Args flags;
    std::vector<std::string> wantTops;  // "$top" of each request, in order
    std::size_t wantEvents;
  };
  // A limit up to 100 is asked for in one request of that size. Above that, pages stay at 100 and
  // the surplus is cut off: --top 150 fetches 100 and 100 and prints 150 of the 200. Zero, a
  // negative number and --all read to the end, 100 + 100 + 30 = 230, and --all beats a --top given
  // beside it.
  const Case cases[] = {
      {"default", {}, {"25"}, 25},
      {"--top 1", {"--top", "1"}, {"1"}, 1},
      {"--top 99", {"--top", "99"}, {"99"}, 99},
      {"--top 100", {"--top", "100"}, {"100"}, 100},
      {"--top 150 over two pages", {"--top", "150"}, {"100", "100"}, 150},
      {"--top 0 like --all", {"--top", "0"}, {"100", "100", "100"}, 230},
      {"negative --top like --all", {"--top", "-3"}, {"100", "100", "100"}, 230},
      {"--all wins over --top 5", {"--all", "--top", "5"}, {"100", "100", "100"}, 230},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(with({"calendar", "list", "-o", "text"}, c.flags));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.wantEvents);
    EXPECT_TRUE(r.out.starts_with(written(1) + "\n"));
    if (c.wantEvents > 1) {
      // The last line shows where the cut fell: for --top 150 it must be event 150, not event 200
      // from the end of the second page.
      EXPECT_TRUE(r.out.ends_with(written(static_cast<int>(c.wantEvents)) + "\n"));
    }
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), c.wantTops.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].path, "/v1.0/me/events");
      // Checked for each request, so the later pages too must carry the page size and the sort
      // order.
      EXPECT_EQ(support::firstValue(params(seen[i]), "$top"), c.wantTops[i]);
      EXPECT_EQ(support::firstValue(params(seen[i]), "$orderby"), "start/dateTime");
    }
  }
}

TEST_F(CalendarTest, ListUsesTheCalendarViewOnlyWithBothBounds) {
  struct Case {
    const char* name;
    Args flags;
    std::string wantTarget;
  };
  const std::string plain = std::string("/v1.0/me/events?%24orderby=start%2FdateTime&") + kSelect + "&%24top=25";
  // Bounds are form-encoded, not validated. In the first row the plus of +02:00 has to become %2B,
  // because a bare plus in a query stands for a space, which is how next week is sent in the
  // second. There a&b=c becomes a%26b%3Dc, so it stays one value and cannot start another
  // parameter. The parameters come in sorted order, whatever the order of the flags.
  const Case cases[] = {
      {"both bounds, encoded as typed",
       {"--start", "2024-06-01T00:00:00", "--end", "2024-06-30T23:59:59+02:00"},
       std::string("/v1.0/me/calendarView?%24orderby=start%2FdateTime&") + kSelect +
           "&%24top=25&endDateTime=2024-06-30T23%3A59%3A59%2B02%3A00&startDateTime=2024-06-01T00%3A00%3A00"},
      {"bounds passed unchecked",
       {"--end", "next week", "--start", "a&b=c"},
       std::string("/v1.0/me/calendarView?%24orderby=start%2FdateTime&") + kSelect +
           "&%24top=25&endDateTime=next+week&startDateTime=a%26b%3Dc"},
      {"a lone --start is dropped", {"--start", "2024-06-01T00:00:00"}, plain},
      {"a lone --end is dropped", {"--end", "2024-06-30T23:59:59"}, plain},
      {"an empty --end drops the window", {"--start", "2024-06-01T00:00:00", "--end", ""}, plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const auto seen = runOne(with({"calendar", "list"}, c.flags), &r);
    EXPECT_EQ(seen.target, c.wantTarget);
    // The double serves three events in the window and 230 outside it.
    const bool window = c.wantTarget.find("calendarView") != std::string::npos;
    EXPECT_TRUE(r.out.starts_with("[" + written(1) + ","));
    EXPECT_TRUE(r.out.ends_with(written(window ? 3 : 25) + "]\n"));
  }
}

TEST_F(CalendarTest, AnEmptyCalendarPrintsNullOrNothing) {
  doubles::GraphDouble empty;
  empty.collection("/me/events", {});
  empty.collection("/me/calendarView", {});
  empty.start();
  // Redirects later runs to the empty double; the sign-in done by the fixture stays in force.
  sandbox_.env["GRAPH_API_URL"] = empty.root();
  struct Case {
    Args args;
    std::string want;
  };
  // An empty listing is the JSON word null, not an empty array. The text and table forms print
  // nothing at all, the table not even its header row.
  const Case cases[] = {
      {{"calendar", "list"}, "null\n"},
      {{"calendar", "list", "--start", "2030-01-01T00:00:00", "--end", "2030-01-02T00:00:00"}, "null\n"},
      {{"calendar", "list", "-o", "text"}, ""},
      {{"calendar", "list", "-o", "table"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // One request per row: an empty first page does not lead to a second.
  EXPECT_EQ(empty.requests().size(), 4u);
}

TEST_F(CalendarTest, AliasesRunTheSameListing) {
  for (const char* name : {"calendar", "cal", "c"}) {
    SCOPED_TRACE(name);
    RunResult r;
    const auto seen = runOne({name, "list", "--top", "1"}, &r);
    EXPECT_EQ(seen.path, "/v1.0/me/events");
    EXPECT_EQ(r.out, "[" + written(1) + "]\n");
  }
}

TEST_F(CalendarTest, GetPrintsTheWholeEventWithItsIDEscaped) {
  RunResult r;
  auto seen = runOne({"calendar", "get", "AAMk/ev="}, &r);
  EXPECT_EQ(seen.method, "GET");
  // The slash in the ID is sent as %2F; left as it is, it would split the ID into two path
  // segments. The equals sign may stay.
  EXPECT_EQ(seen.target, "/v1.0/me/events/AAMk%2Fev=");
  EXPECT_EQ(r.out, kFullEventWritten);

  seen = runOne({"c", "get", "AAMk/ev=", "-o", "text"}, &r);
  // Text for a single event is one labelled line per field, unlike the JSON lines of a listing,
  // and the HTML body appears without escapes.
  EXPECT_EQ(r.out,
            "ID: AAMk/ev=\nSubject: Lunch\nBodyPreview: Soup\nBody: &{html <p>Soup</p>}\n"
            "Start: {2024-06-01T12:00:00.0000000 UTC}\nEnd: {2024-06-01T13:00:00.0000000 UTC}\n"
            "Location: &{Canteen}\nAttendees: []\nOrganizer: &{{Ann ann@example.com}}\nIsAllDay: false\n"
            "IsCancelled: false\nWebLink: https://outlook.example/lunch\nOnlineMeetingURL: \n");
}

TEST_F(CalendarTest, MissingAndNullMembersDecodeAndPrintByTheRecordRules) {
  doubles::GraphDouble sparse;
  // Mixes null members with absent ones: start is null and end is missing, yet both must print as
  // the same empty time.
  sparse.answer("GET", "/me/events/.+",
                Answer(200, R"({"id":null,"subject":null,"body":null,"start":null,"location":null,"attendees":null,)"
                            R"("organizer":{"emailAddress":null},"isAllDay":null})"));
  sparse.answer("POST", "/me/calendar/getSchedule",
                Answer(200, R"({"value":[{"scheduleId":null,"scheduleItems":null,"error":null},{}]})"));
  sparse.answer("POST", "/me/findMeetingTimes", Answer(200, "{}"));
  sparse.start();
  sandbox_.env["GRAPH_API_URL"] = sparse.root();
  struct Case {
    Args args;
    std::string want;
  };
  // Some members are printed even when empty and others vanish. For the event, subject, start, end
  // and the organizer's address stay as empty strings, while the null ID and the organizer's name
  // are dropped. A suggestion list Graph did not send is null, in contrast to the empty array it
  // sends in the meeting-time tests, which stays an empty array.
  const Case cases[] = {
      {{"calendar", "get", "x"},
       R"({"subject":"","start":{"dateTime":"","timeZone":""},"end":{"dateTime":"","timeZone":""},)"
       R"("organizer":{"emailAddress":{"address":""}}})"
       "\n"},
      {{"calendar", "get", "x", "-o", "text"},
       "ID: \nSubject: \nBodyPreview: \nBody: <nil>\nStart: { }\nEnd: { }\nLocation: <nil>\nAttendees: []\n"
       "Organizer: &{{ }}\nIsAllDay: false\nIsCancelled: false\nWebLink: \nOnlineMeetingURL: \n"},
      {{"calendar", "freebusy", "--attendee", "a@example.com", "--start", "s", "--end", "e"},
       R"([{"scheduleId":"","availabilityView":""},{"scheduleId":"","availabilityView":""}])"
       "\n"},
      {{"calendar", "find-times", "--attendee", "a@example.com"},
       R"({"meetingTimeSuggestions":null})"
       "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

TEST_F(CalendarTest, DeleteSendsNoBodyAndEchoesTheID) {
  RunResult r;
  const auto seen = runOne({"calendar", "delete", "AAMk/ev="}, &r);
  EXPECT_EQ(seen.method, "DELETE");
  EXPECT_EQ(seen.target, "/v1.0/me/events/AAMk%2Fev=");
  EXPECT_EQ(seen.body, "");
  // The double answers a deletion with no body, so this object is the command's own. It holds the
  // ID as typed, not the escaped form used in the target.
  EXPECT_EQ(r.out, R"({"event_id":"AAMk/ev=","status":"deleted"})"
                   "\n");
}

TEST_F(CalendarTest, CommandsWithOneArgumentRefuseOtherCounts) {
  // The count is judged before the flags: update runs here without any change to make, yet reports
  // the arguments, not the missing fields.
  for (const char* command : {"get", "update", "delete", "accept", "decline", "tentative"}) {
    SCOPED_TRACE(command);
    expectRefused({"calendar", command}, "accepts 1 arg(s), received 0");
    expectRefused({"calendar", command, "a", "b"}, "accepts 1 arg(s), received 2");
  }
}

TEST_F(CalendarTest, GraphFailuresArePrintedUnchanged) {
  graph_.clearRequests();
  RunResult r = run({"calendar", "get", "missing"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})");

  r = run({"calendar", "decline", "refused", "--comment", "no"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      errorMessage(r),
      R"(graph api error 400: {"error":{"code":"ErrorInvalidRequest","message":"Your request can't be completed."}})");
  // One request for each of the two commands, so neither the 404 nor the 400 is tried again.
  EXPECT_EQ(graph_.requests().size(), 2u);
}

TEST_F(CalendarTest, AccountFailuresComeBeforeAnyCheckOfTheCommand) {
  // Overwrites the working sign-in with an account whose access token is empty. The refresh token
  // beside it does not help: no request may go out, and the user is told to log in.
  sandbox_.writeConfig(R"({"accounts":[{"id":"u1","username":"ann@example.com","access_token":"",)"
                       R"("refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})");
  const std::string notAuthenticated = "not authenticated \u2014 run: velmora auth login";
  std::vector<std::string> many;
  for (int i = 0; i < 21; ++i) many.insert(many.end(), {"--attendee", "a@example.com"});
  // All but the listing carry a fault of their own: create has no subject, update no change,
  // decline one proposed time instead of two, freebusy 21 attendees and no window, find-times an
  // unreadable duration. Seeing the sign-in message for them shows that the account is resolved
  // before the command looks at its own flags.
  const Args cases[] = {
      {"calendar", "list"},
      {"calendar", "create"},
      {"calendar", "update", "id"},
      {"calendar", "decline", "id", "--propose", "a"},
      with({"calendar", "freebusy"}, many),
      {"calendar", "find-times", "--attendee", "a@example.com", "--duration", "abc"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(args[1]);
    expectRefused(args, notAuthenticated);
  }
}

TEST_F(CalendarTest, TheGroupPrintsItsHelpWithTheTenCommands) {
  const RunResult r = run({"calendar"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("List, create, and manage Velmora calendar events\n")) << r.out;
  EXPECT_NE(r.out.find("  calendar, cal, c\n"), std::string::npos) << r.out;
  for (const char* line :
       {"  accept      RSVP accept to a meeting invite\n", "  create      Create a calendar event\n",
        "  decline     RSVP decline to a meeting invite\n", "  delete      Delete an event\n",
        "  find-times  Suggest meeting times that work for attendees (work/school accounts only)\n",
        "  freebusy    Show free/busy availability for attendees\n", "  get         Get a single event by ID\n",
        "  list        List events (use --start and --end for a date window)\n",
        "  tentative   RSVP tentative to a meeting invite\n",
        "  update      Update an event (only the flags you set are changed)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  }
  const RunResult decline = run({"calendar", "decline", "--help"});
  // A stringArray flag keeps each value whole and takes one value per use, so the two times need
  // two --propose flags.
  EXPECT_NE(decline.out.find("--propose stringArray   Counter-propose a new time: --propose <start> --propose <end>"),
            std::string::npos)
      << decline.out;
  const RunResult accept = run({"calendar", "accept", "--help"});
  EXPECT_EQ(accept.out.find("--propose"), std::string::npos) << accept.out;
  EXPECT_TRUE(graph_.requests().empty());
}

// Creation and update.

TEST_F(CalendarTest, CreateRefusesAMissingSubjectFirstThenAMissingWindow) {
  struct Case {
    const char* name;
    Args flags;
    std::string wantError;
  };
  // The subject is judged first: a run with neither subject nor window hears about the subject
  // alone. An empty value counts as missing, and one bound without the other is refused with the
  // message that names both.
  const Case cases[] = {
      {"no flags", {}, "--subject is required"},
      {"window without a subject", {"--start", "a", "--end", "b"}, "--subject is required"},
      {"empty subject", {"--subject", "", "--start", "a", "--end", "b"}, "--subject is required"},
      {"subject alone", {"--subject", "S"}, "--start and --end are required"},
      {"no end", {"--subject", "S", "--start", "a"}, "--start and --end are required"},
      {"no start", {"--subject", "S", "--end", "b", "--body", "x"}, "--start and --end are required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefused(with({"calendar", "create"}, c.flags), c.wantError);
  }
}

TEST_F(CalendarTest, CreatePostsOnlyTheFieldsGiven) {
  struct Case {
    const char* name;
    Args flags;
    std::string wantBody;
  };
  const std::string window = R"("subject":"S","start":{"dateTime":"2024-06-01T12:00:00","timeZone":"UTC"},)"
                             R"("end":{"dateTime":"2024-06-01T13:00:00","timeZone":"UTC"})";
  const Args required{"--subject", "S", "--start", "2024-06-01T12:00:00", "--end", "2024-06-01T13:00:00"};
  const Case cases[] = {
      {"subject and window only", required, "{" + window + "}"},
      {"empty zone means UTC", with(required, {"--time-zone", ""}), "{" + window + "}"},
      {"named zone on both ends", with(required, {"--time-zone", "Pacific Standard Time"}),
       R"({"subject":"S","start":{"dateTime":"2024-06-01T12:00:00","timeZone":"Pacific Standard Time"},)"
       R"("end":{"dateTime":"2024-06-01T13:00:00","timeZone":"Pacific Standard Time"}})"},
      {"body as text by default", with(required, {"--body", "Soup <b>"}),
       "{" + window + R"(,"body":{"contentType":"Text","content":"Soup <b>"}})"},
      {"html body", with(required, {"--body", "<p>Soup</p>", "--content-type", "html"}),
       "{" + window + R"(,"body":{"contentType":"HTML","content":"<p>Soup</p>"}})"},
      {"upper-case HTML sends Text", with(required, {"--body", "B", "--content-type", "HTML"}),
       "{" + window + R"(,"body":{"contentType":"Text","content":"B"}})"},
      {"content type without a body sends no body", with(required, {"--content-type", "html"}), "{" + window + "}"},
      {"location and attendees in the typed order",
       with(required, {"--location", "Canteen", "--attendee", "b@example.com", "--attendee", "a,c@example.com",
                       "--attendee", "b@example.com"}),
       "{" + window +
           R"(,"location":{"displayName":"Canteen"},"attendees":[)"
           R"({"emailAddress":{"address":"b@example.com"},"type":"required"},)"
           R"({"emailAddress":{"address":"a,c@example.com"},"type":"required"},)"
           R"({"emailAddress":{"address":"b@example.com"},"type":"required"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const auto seen = runOne(with({"calendar", "create", "extra-argument-ignored"}, c.flags), &r);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1.0/me/events");
    EXPECT_EQ(seen.header("Content-Type"), "application/json");
    EXPECT_EQ(canonical(seen.body), canonical(c.wantBody));
    // What Graph made of it, with the ID, organizer and link the request did not send.
    EXPECT_EQ(r.out, kFullEventWritten);
  }
}

TEST_F(CalendarTest, UpdateSendsOnlyTheFieldsSet) {
  struct Case {
    const char* name;
    Args flags;
    std::string wantBody;
  };
  // Unlike create, update accepts one end of the window alone, and the zone is then applied to
  // that end. Empty values are treated as flags not given, so a subject or location cannot be
  // blanked this way: the last row sends just the attendee. The attendees in the body are the
  // complete new list, not an addition to the old one.
  const Case cases[] = {
      {"start alone in UTC",
       {"--start", "2024-06-02T12:00:00"},
       R"({"start":{"dateTime":"2024-06-02T12:00:00","timeZone":"UTC"}})"},
      {"end alone",
       {"--end", "2024-06-02T13:00:00", "--time-zone", ""},
       R"({"end":{"dateTime":"2024-06-02T13:00:00","timeZone":"UTC"}})"},
      {"both ends in a named zone",
       {"--start", "2024-06-02T12:00:00", "--end", "2024-06-02T13:00:00", "--time-zone", "Pacific Standard Time"},
       R"({"start":{"dateTime":"2024-06-02T12:00:00","timeZone":"Pacific Standard Time"},)"
       R"("end":{"dateTime":"2024-06-02T13:00:00","timeZone":"Pacific Standard Time"}})"},
      {"subject and location",
       {"--subject", "New", "--location", "Room 9", "--content-type", "html"},
       R"({"subject":"New","location":{"displayName":"Room 9"}})"},
      {"html body",
       {"--body", "<i>x</i>", "--content-type", "html"},
       R"({"body":{"contentType":"HTML","content":"<i>x</i>"}})"},
      {"upper-case HTML body sends Text",
       {"--body", "x", "--content-type", "HTML"},
       R"({"body":{"contentType":"Text","content":"x"}})"},
      {"one attendee replaces them all",
       {"--add-attendee", "c@example.com"},
       R"({"attendees":[{"emailAddress":{"address":"c@example.com"},"type":"required"}]})"},
      {"empty values are not set",
       {"--subject", "", "--location", "", "--add-attendee", "a@example.com"},
       R"({"attendees":[{"emailAddress":{"address":"a@example.com"},"type":"required"}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const auto seen = runOne(with({"calendar", "update", "AAMk/ev="}, c.flags), &r);
    EXPECT_EQ(seen.method, "PATCH");
    EXPECT_EQ(seen.target, "/v1.0/me/events/AAMk%2Fev=");
    EXPECT_EQ(canonical(seen.body), canonical(c.wantBody));
    EXPECT_EQ(r.out, kFullEventWritten);
  }
}

TEST_F(CalendarTest, UpdateWithNothingToChangeSendsNothing) {
  // The zone and the content type only qualify other fields, so alone they are no change. Neither
  // are flags given as empty strings, even five of them together.
  const Args cases[] = {
      {},
      {"--time-zone", "Pacific Standard Time"},
      {"--content-type", "html"},
      {"--subject", "", "--start", "", "--end", "", "--location", "", "--body", ""},
  };
  for (const auto& flags : cases) {
    SCOPED_TRACE(flags.empty() ? "no flags" : flags[0]);
    expectRefused(with({"calendar", "update", "id"}, flags), "no fields to update");
  }
}

// Invitation responses.

TEST_F(CalendarTest, ResponsesPostTheirBodiesAndPrintTheActionWord) {
  struct Case {
    const char* name;
    Args args;
    std::string wantTarget;
    std::string wantBody;
    std::string wantOut;
  };
  // The two proposed times as Graph receives them: the first value is the start, the second the
  // end, and both are given in UTC, as no zone flag is used here.
  const std::string slot = R"({"start":{"dateTime":"2024-06-03T10:00:00","timeZone":"UTC"},)"
                           R"("end":{"dateTime":"2024-06-03T11:00:00","timeZone":"UTC"}})";
  // The word typed and the action in the URL can differ: tentative posts to tentativelyAccept but
  // prints tentative. An ID of a/b is escaped as a%2Fb in the target and printed as typed.
  // sendResponse is present in all rows, true unless --no-notify is given, while comment and
  // proposedNewTime are sent just when they have a value, so an empty comment leaves the same body
  // as none.
  const Case cases[] = {
      {"accept",
       {"calendar", "accept", "ID"},
       "/v1.0/me/events/ID/accept",
       R"({"sendResponse":true})",
       R"({"event_id":"ID","status":"accept"})"},
      {"decline quietly with a comment",
       {"calendar", "decline", "ID", "--no-notify", "--comment", "Away, sorry"},
       "/v1.0/me/events/ID/decline",
       R"({"sendResponse":false,"comment":"Away, sorry"})",
       R"({"event_id":"ID","status":"decline"})"},
      {"tentative with a proposal",
       {"cal", "tentative", "a/b", "--propose", "2024-06-03T10:00:00", "--propose", "2024-06-03T11:00:00"},
       "/v1.0/me/events/a%2Fb/tentativelyAccept",
       R"({"sendResponse":true,"proposedNewTime":)" + slot + "}",
       R"({"event_id":"a/b","status":"tentative"})"},
      {"decline with a proposal and a comment",
       {"calendar", "decline", "ID", "--comment", "later?", "--propose", "2024-06-03T10:00:00", "--propose",
        "2024-06-03T11:00:00"},
       "/v1.0/me/events/ID/decline",
       R"({"sendResponse":true,"comment":"later?","proposedNewTime":)" + slot + "}",
       R"({"event_id":"ID","status":"decline"})"},
      {"an empty comment is not sent",
       {"calendar", "tentative", "ID", "--comment", ""},
       "/v1.0/me/events/ID/tentativelyAccept",
       R"({"sendResponse":true})",
       R"({"event_id":"ID","status":"tentative"})"},
      {"accept quietly",
       {"c", "accept", "ID", "--no-notify"},
       "/v1.0/me/events/ID/accept",
       R"({"sendResponse":false})",
       R"({"event_id":"ID","status":"accept"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r;
    const auto seen = runOne(c.args, &r);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, c.wantTarget);
    EXPECT_EQ(canonical(seen.body), canonical(c.wantBody));
    EXPECT_EQ(r.out, c.wantOut + "\n");
  }
}

TEST_F(CalendarTest, ProposalsAreRefusedBeforeAnyRequest) {
  const std::string twoValues = "--propose requires exactly two values: <start> <end>";
  struct Case {
    const char* name;
    Args args;
    std::string wantError;
  };
  // The values are counted before the clash with --no-notify is looked at: one value together with
  // --no-notify reports the count, and a full pair is needed to reach the other message. A,B
  // counts as one value because commas do not split it. accept does not know the flag, so the
  // refusal there is the flag parser's.
  const Case cases[] = {
      {"one value", {"calendar", "decline", "ID", "--propose", "A"}, twoValues},
      {"one value holding a comma", {"calendar", "tentative", "ID", "--propose", "A,B"}, twoValues},
      {"three values",
       {"calendar", "tentative", "ID", "--propose", "A", "--propose", "B", "--propose", "C"},
       twoValues},
      {"one value, quietly", {"calendar", "decline", "ID", "--no-notify", "--propose", "A"}, twoValues},
      {"accept has no --propose",
       {"calendar", "accept", "ID", "--propose", "A", "--propose", "B"},
       "unknown flag: --propose"},
      // Graph only takes a proposed time that is sent to the organizer.
      {"a proposal without notifying",
       {"calendar", "decline", "ID", "--no-notify", "--propose", "A", "--propose", "B"},
       "--propose cannot be combined with --no-notify"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expectRefused(c.args, c.wantError);
  }
}

// Free/busy.

constexpr const char* kSchedules =
    R"({"value":[{"scheduleId":"ann@example.com","availabilityView":"0220","scheduleItems":[{"isPrivate":false,)"
    R"("status":"busy","subject":"Sync","start":{"dateTime":"2024-06-01T09:30:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-01T10:30:00.0000000","timeZone":"UTC"}}],"workingHours":{"daysOfWeek":["monday"]}},)"
    R"({"scheduleId":"nobody@example.com","availabilityView":"","scheduleItems":[],)"
    R"("error":{"message":"The specified user could not be found.","responseCode":"ErrorMailRecipientNotFound"}}]})";

class FreeBusyTest : public CalendarTest {
 protected:
  void SetUp() override {
    graph_.answer("POST", "/me/calendar/getSchedule", Answer(200, kSchedules));
    CalendarTest::SetUp();
  }
};

TEST_F(FreeBusyTest, PrintsEverySchedule_TheUnreadableOneWithItsError) {
  const Args args{"calendar",           "freebusy", "--attendee",          "ann@example.com", "--attendee",
                  "nobody@example.com", "--start",  "2024-06-01T09:00:00", "--end",           "2024-06-01T11:00:00"};
  RunResult r;
  // Exit status 0 is required although one of the schedules holds an error: a mailbox Graph could
  // not find does not make the command fail.
  runOne(args, &r);
  const std::string first =
      R"({"scheduleId":"ann@example.com","availabilityView":"0220","scheduleItems":[{"status":"busy",)"
      R"("start":{"dateTime":"2024-06-01T09:30:00.0000000","timeZone":"UTC"},)"
      R"("end":{"dateTime":"2024-06-01T10:30:00.0000000","timeZone":"UTC"}}]})";
  // The empty list of items is left out, yet the empty availability view is printed; the error
  // object appears just where Graph sent one.
  const std::string second =
      R"({"scheduleId":"nobody@example.com","availabilityView":"",)"
      R"("error":{"message":"The specified user could not be found.","responseCode":"ErrorMailRecipientNotFound"}})";
  EXPECT_EQ(r.out, "[" + first + "," + second + "]\n");

  runOne(with(args, {"-o", "text"}), &r);
  EXPECT_EQ(r.out, first + "\n" + second + "\n");

  runOne(with(args, {"-o", "table"}), &r);
  EXPECT_EQ(r.out,
            "SCHEDULEID          AVAILABILITYVIEW  SCHEDULEITEMS                                                       "
            "          "
            "ERROR\n"
            "ann@example.com     0220              [{busy {2024-06-01T09:30:00.0000000 UTC} "
            "{2024-06-01T10:30:00.0000000 UTC}}]  "
            "<nil>\n"
            "nobody@example.com                    []                                                                  "
            "          "
            "&{The specified user could not be found. ErrorMailRecipientNotFound}\n");
}

TEST_F(FreeBusyTest, SendsTheAttendeesWindowAndInterval) {
  struct Case {
    const char* name;
    Args flags;
    std::string wantZone;
    int wantInterval;
  };
  // An interval of zero or less falls back to the 30 minutes used when the flag is absent, and is
  // not passed on to Graph.
  const Case cases[] = {
      {"defaults", {}, "UTC", 30},
      {"interval 15", {"--interval", "15"}, "UTC", 15},
      {"interval 0", {"--interval", "0"}, "UTC", 30},
      {"interval -1", {"--interval", "-1"}, "UTC", 30},
      {"empty zone", {"--time-zone", ""}, "UTC", 30},
      {"named zone", {"--time-zone", "Pacific Standard Time"}, "Pacific Standard Time", 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = runOne(with({"calendar", "freebusy", "--attendee", "b@example.com", "--attendee",
                                   "a,c@example.com", "--start", "2024-06-01T09:00:00", "--end", "2024-06-01T17:00:00"},
                                  c.flags));
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/v1.0/me/calendar/getSchedule");
    EXPECT_EQ(canonical(seen.body), canonical(R"({"schedules":["b@example.com","a,c@example.com"],)"
                                              R"("startTime":{"dateTime":"2024-06-01T09:00:00","timeZone":")" +
                                              c.wantZone +
                                              R"("},)"
                                              R"("endTime":{"dateTime":"2024-06-01T17:00:00","timeZone":")" +
                                              c.wantZone +
                                              R"("},)"
                                              R"("availabilityViewInterval":)" +
                                              std::to_string(c.wantInterval) + "}"));
  }
}

TEST_F(FreeBusyTest, TakesTwentyAttendeesAndRefusesTwentyOne) {
  Args twenty;
  std::string schedules;
  for (int i = 1; i <= 20; ++i) {
    const std::string address = "p" + std::to_string(i) + "@example.com";
    twenty.insert(twenty.end(), {"--attendee", address});
    schedules += (i > 1 ? ",\"" : "\"") + address + "\"";
  }
  const Args window{"--start", "2024-06-01T09:00:00", "--end", "2024-06-01T17:00:00"};
  const auto seen = runOne(with(with({"calendar", "freebusy"}, twenty), window));
  EXPECT_EQ(
      canonical(seen.body),
      canonical(R"({"schedules":[)" + schedules +
                R"(],"startTime":{"dateTime":"2024-06-01T09:00:00","timeZone":"UTC"},)"
                R"("endTime":{"dateTime":"2024-06-01T17:00:00","timeZone":"UTC"},"availabilityViewInterval":30})"));

  const Args twentyOne = with(twenty, {"--attendee", "p21@example.com"});
  // The count in the message is the number given. The call is refused whole; the first twenty are
  // not sent.
  const std::string limit = "getSchedule supports at most 20 attendees per call, got 21";
  expectRefused(with(with({"calendar", "freebusy"}, twentyOne), window), limit);
  // The attendees are judged before the window.
  expectRefused(with({"calendar", "freebusy"}, twentyOne), limit);
}

TEST_F(FreeBusyTest, RefusesAMissingAttendeeOrWindowBeforeAnyRequest) {
  expectRefused({"calendar", "freebusy", "--attendee", "a@example.com"}, "--start and --end are required");
  expectRefused({"calendar", "freebusy", "--attendee", "a@example.com", "--start", "2024-06-01T09:00:00"},
                "--start and --end are required");
  expectRefused({"calendar", "freebusy", "--attendee", "a@example.com", "--end", "2024-06-01T09:00:00"},
                "--start and --end are required");
  // A missing attendee is reported by the flag check, in other words than the command uses, even
  // though the window is complete.
  expectRefused({"calendar", "freebusy", "--start", "a", "--end", "b"}, "required flag(s) \"attendee\" not set");
  // The framework refuses before any account work.
  sandbox_.writeConfig("{}");
  expectRefused({"calendar", "freebusy"}, "required flag(s) \"attendee\" not set");
  expectRefused({"calendar", "find-times", "--duration", "abc"}, "required flag(s) \"attendee\" not set");
}

// Meeting-time suggestions.

constexpr const char* kSuggestions =
    R"({"@odata.context":"x","emptySuggestionsReason":"","meetingTimeSuggestions":[{"confidence":100,)"
    R"("organizerAvailability":"free","suggestionReason":"Suggested because it is one of the nearest times.",)"
    R"("order":1,"meetingTimeSlot":{"start":{"dateTime":"2024-06-03T09:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-03T09:30:00.0000000","timeZone":"UTC"}},"attendeeAvailability":[]},)"
    R"({"confidence":62.5,"meetingTimeSlot":{"start":{"dateTime":"2024-06-03T10:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-03T10:30:00.0000000","timeZone":"UTC"}}}]})";

// Confidences as Graph may spell them, each answered to "--max" 100 plus its
// index, with what the JSON form writes and what the text and table forms show.
struct Confidence {
  const char* literal;
  const char* json;
  const char* text;
};
// The index of a row matters: row i answers --max 100 + i, so 62.5, the ninth, belongs to 108. The
// results are those of a double. 18446744073709551615 is not representable and rounds to
// 18446744073709551616, which is why the first two rows print alike, with the shortest digits that
// identify the double and zeros after them. -1e-400 is too small for a double and becomes zero,
// but keeps its sign. The JSON form writes these large values in plain digits where the text form
// uses an exponent.
const std::vector<Confidence> kConfidences = {
    {"18446744073709551615", "18446744073709552000", "1.8446744073709552e+19"},
    {"18446744073709551616", "18446744073709552000", "1.8446744073709552e+19"},
    {"100000000000000000000", "100000000000000000000", "1e+20"},
    {"-9223372036854775809", "-9223372036854776000", "-9.223372036854776e+18"},
    {"1.0000000000000002e17", "100000000000000020", "1.0000000000000002e+17"},
    {"-0", "-0", "-0"},
    {"-0.0", "-0", "-0"},
    {"-1e-400", "-0", "-0"},
    {"62.5", "62.5", "62.5"},
};

// The double chooses its answer by the candidate limit in the request: 1 gives no suggestions, 100
// plus a row's index gives one suggestion with that row's confidence, and other limits, the
// default of 20 among them, give two suggestions.
class FindTimesTest : public CalendarTest {
 protected:
  void SetUp() override {
    graph_.answer("POST", "/me/findMeetingTimes", [](const httplib::Request& r) {
      // The comma ends the number: without it 1 would also match 100 or 108. It relies on
      // maxCandidates not being the last member of the body.
      if (r.body.find("\"maxCandidates\":1,") != std::string::npos) {
        return Answer(200, R"({"emptySuggestionsReason":"AttendeesUnavailable","meetingTimeSuggestions":[]})");
      }
      for (std::size_t i = 0; i < kConfidences.size(); ++i) {
        if (r.body.find("\"maxCandidates\":" + std::to_string(100 + i) + ",") == std::string::npos) continue;
        return Answer(200, R"({"meetingTimeSuggestions":[{"confidence":)" + std::string(kConfidences[i].literal) +
                               R"(,"meetingTimeSlot":{"start":{"dateTime":"9:00","timeZone":"UTC"},)"
                               R"("end":{"dateTime":"9:30","timeZone":"UTC"}}}]})");
      }
      return Answer(200, kSuggestions);
    });
    CalendarTest::SetUp();
  }

  // The request body for the given duration, candidates and time constraint ("" for none).
  static std::string body(const std::string& duration, int max, const std::string& constraint = "") {
    // The result is already canonical, so a test puts just the recorded body through canonical. An
    // empty constraint leaves the member out entirely: body("PT30M", 20) closes right after
    // returnSuggestionReasons.
    return canonical(R"({"attendees":[{"emailAddress":{"address":"a@example.com"},"type":"required"}],)"
                     R"("meetingDuration":")" +
                     duration + R"(","maxCandidates":)" + std::to_string(max) + R"(,"returnSuggestionReasons":true)" +
                     (constraint.empty() ? "" : R"(,"timeConstraint":)" + constraint) + "}");
  }
};

TEST_F(FindTimesTest, PrintsGraphsSuggestions) {
  RunResult r;
  const auto seen = runOne({"calendar", "find-times", "--attendee", "a@example.com"}, &r);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/v1.0/me/findMeetingTimes");
  EXPECT_EQ(canonical(seen.body), body("PT30M", 20));
  // The first suggestion loses its order and attendee availability, and the empty reason at the
  // top level goes too. The second came without availability or reason, and those members are left
  // out, not printed empty.
  EXPECT_EQ(
      r.out,
      R"({"meetingTimeSuggestions":[{"confidence":100,"organizerAvailability":"free",)"
      R"("meetingTimeSlot":{"start":{"dateTime":"2024-06-03T09:00:00.0000000","timeZone":"UTC"},)"
      R"("end":{"dateTime":"2024-06-03T09:30:00.0000000","timeZone":"UTC"}},)"
      R"("suggestionReason":"Suggested because it is one of the nearest times."},)"
      R"({"confidence":62.5,"meetingTimeSlot":{"start":{"dateTime":"2024-06-03T10:00:00.0000000","timeZone":"UTC"},)"
      R"("end":{"dateTime":"2024-06-03T10:30:00.0000000","timeZone":"UTC"}}}]})"
      "\n");

  // --max 1 selects the answer with no suggestions. The result is a single record, so the table
  // form prints labelled lines.
  runOne({"calendar", "find-times", "--attendee", "a@example.com", "--max", "1", "-o", "table"}, &r);
  EXPECT_EQ(r.out, "EmptySuggestionsReason: AttendeesUnavailable\nMeetingTimeSuggestions: []\n");
  runOne({"calendar", "find-times", "--attendee", "a@example.com", "--max", "1"}, &r);
  EXPECT_EQ(r.out, R"({"emptySuggestionsReason":"AttendeesUnavailable","meetingTimeSuggestions":[]})"
                   "\n");
}

TEST_F(FindTimesTest, PrintsAConfidenceAsTheNumberItIsWhateverItsSpelling) {
  for (std::size_t i = 0; i < kConfidences.size(); ++i) {
    const Confidence& c = kConfidences[i];
    SCOPED_TRACE(c.literal);
    const Args args{"calendar", "find-times", "--attendee", "a@example.com", "--max", std::to_string(100 + i)};
    RunResult r;
    runOne(args, &r);
    EXPECT_EQ(r.out, std::string(R"({"meetingTimeSuggestions":[{"confidence":)") + c.json +
                         R"(,"meetingTimeSlot":{"start":{"dateTime":"9:00","timeZone":"UTC"},)"
                         R"("end":{"dateTime":"9:30","timeZone":"UTC"}}}]})"
                         "\n");
    // The blanks are part of the layout: an empty organizer availability leaves two spaces after
    // the confidence, and an empty reason leaves one before the closing brace.
    const std::string text =
        std::string("EmptySuggestionsReason: \nMeetingTimeSuggestions: [{") + c.text + "  {{9:00 UTC} {9:30 UTC}} }]\n";
    for (const char* form : {"text", "table"}) {
      runOne(with(args, {"-o", form}), &r);
      EXPECT_EQ(r.out, text) << form;
    }
  }
}

TEST_F(FindTimesTest, SendsTheDurationInWholeMinutes) {
  struct Case {
    const char* duration;
    const char* want;
  };
  // Seconds are cut off, not rounded: 119s is 1 minute and 59 seconds and gives PT1M. What comes
  // to less than one whole minute falls back to 30, so 45s, 0 and -1h all give PT30M. Hours are
  // turned into minutes, 1.5h and 1h30m both into PT90M. A lone 0 needs no unit, and a leading
  // plus is accepted.
  const Case cases[] = {
      {"30m", "PT30M"}, {"45s", "PT30M"},   {"0", "PT30M"},    {"-1h", "PT30M"}, {"2h", "PT120M"},
      {"90s", "PT1M"},  {"1h30m", "PT90M"}, {"1.5h", "PT90M"}, {"119s", "PT1M"}, {"+1h", "PT60M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    const auto seen = runOne({"calendar", "find-times", "--attendee", "a@example.com", "--duration", c.duration});
    EXPECT_EQ(canonical(seen.body), body(c.want, 20));
  }
}

TEST_F(FindTimesTest, RefusesADurationItCannotRead) {
  struct Case {
    const char* duration;
    const char* want;
  };
  // A number needs a unit, unlike the lone 0 accepted above, and days are not among the units.
  // 3000000h is well formed but refused: it is about 1.08e19 nanoseconds, more than a signed
  // 64-bit count can hold. An empty value is an error here and not a request for the default.
  const Case cases[] = {
      {"30", "invalid --duration: time: missing unit in duration \"30\""},
      {"abc", "invalid --duration: time: invalid duration \"abc\""},
      {"", "invalid --duration: time: invalid duration \"\""},
      {"5d", "invalid --duration: time: unknown unit \"d\" in duration \"5d\""},
      {"3000000h", "invalid --duration: time: invalid duration \"3000000h\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    expectRefused({"calendar", "find-times", "--attendee", "a@example.com", "--duration", c.duration}, c.want);
  }
}

TEST_F(FindTimesTest, SendsTheCandidateLimitAndTheWindowOnlyWithBothEnds) {
  const std::string window = R"({"timeslots":[{"start":{"dateTime":"2024-06-01T09:00:00","timeZone":"ZONE"},)"
                             R"("end":{"dateTime":"2024-06-05T17:00:00","timeZone":"ZONE"}}]})";
  const auto inZone = [&](const std::string& zone) {
    std::string text = window;
    // The search starts from the front after each replacement, so the loop ends when no ZONE is
    // left; a zone whose own name contained ZONE would keep it going forever. The template is
    // copied first, so it can be filled again for the next row.
    for (std::size_t at; (at = text.find("ZONE")) != std::string::npos;) text.replace(at, 4, zone);
    return text;
  };
  struct Case {
    const char* name;
    Args flags;
    std::string want;
  };
  // A limit of zero or less becomes the default 20. Without both ends there is no timeConstraint
  // member at all, and the bound given is dropped without an error, where freebusy would refuse.
  // The last row still gets PT60M, so dropping its --end leaves the other flags in force.
  const Case cases[] = {
      {"--max 0", {"--max", "0"}, body("PT30M", 20)},
      {"negative --max", {"--max", "-4"}, body("PT30M", 20)},
      {"--max 5", {"--max", "5"}, body("PT30M", 5)},
      {"both ends",
       {"--start", "2024-06-01T09:00:00", "--end", "2024-06-05T17:00:00"},
       body("PT30M", 20, inZone("UTC"))},
      {"both ends, empty zone",
       {"--start", "2024-06-01T09:00:00", "--end", "2024-06-05T17:00:00", "--time-zone", ""},
       body("PT30M", 20, inZone("UTC"))},
      {"both ends, named zone",
       {"--start", "2024-06-01T09:00:00", "--end", "2024-06-05T17:00:00", "--time-zone", "Pacific Standard Time"},
       body("PT30M", 20, inZone("Pacific Standard Time"))},
      {"a lone --start is dropped", {"--start", "2024-06-01T09:00:00"}, body("PT30M", 20)},
      {"a lone --end is dropped", {"--end", "2024-06-05T17:00:00", "--duration", "1h"}, body("PT60M", 20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto seen = runOne(with({"calendar", "find-times", "--attendee", "a@example.com"}, c.flags));
    EXPECT_EQ(canonical(seen.body), c.want);
  }
}

TEST_F(FindTimesTest, SendsEveryAttendeeAsRequiredInOrder) {
  const auto seen = runOne({"c", "find-times", "--attendee", "b@example.com", "--attendee", "a,c@example.com"});
  // Written out in full because body() is fixed to one attendee. The order is the one typed, b
  // before a, and the address with a comma stays a single attendee.
  EXPECT_EQ(canonical(seen.body),
            canonical(R"({"attendees":[{"emailAddress":{"address":"b@example.com"},"type":"required"},)"
                      R"({"emailAddress":{"address":"a,c@example.com"},"type":"required"}],)"
                      R"("meetingDuration":"PT30M","maxCandidates":20,"returnSuggestionReasons":true})"));
}

}  // namespace
}  // namespace velmora::e2e
