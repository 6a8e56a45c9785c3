// Every command family against a Graph that fails in every way a network and a
// service can: refused and reset connections, a stall past the request time-out,
// server errors, broken and mistyped JSON, invalid UTF-8, a storm of 429s and a
// next link to another host. Each run must end in one error object on standard
// error with exit status 1, nothing on standard output and the configuration
// untouched; a fault in an answer that the command never reads must not hurt it.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/live_run.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "support/crypto.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using doubles::GraphDouble;

// The request time-out of the test-only build used for stalls (see tests/e2e/e2e.cmake).
constexpr std::chrono::milliseconds kStall{VELMORA_FAULT_TIMEOUT_SECONDS * 1000 + 1000};

// Serves both as the answer about a single message and as the record that items() copies to fill
// collections.
constexpr const char* kMessage =
    R"({"id":"m1","subject":"Quarterly report","bodyPreview":"See attached","isRead":false,"hasAttachments":true,)"
    R"("receivedDateTime":"2024-03-14T09:12:44Z","categories":["Blue"],"body":{"contentType":"html","content":"<p>Hi</p>"},)"
    R"("from":{"emailAddress":{"name":"Ann Lee","address":"ann@example.com"}},)"
    R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}]})";
constexpr const char* kEvent =
    R"({"id":"e1","subject":"Design review","isAllDay":false,"showAs":"busy",)"
    R"("start":{"dateTime":"2024-06-01T12:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-01T13:00:00.0000000","timeZone":"UTC"},"location":{"displayName":"Room 4"},)"
    R"("organizer":{"emailAddress":{"name":"Ann Lee","address":"ann@example.com"}}})";
constexpr const char* kContact =
    R"({"id":"c1","displayName":"Ann Lee","givenName":"Ann","surname":"Lee","companyName":"Contoso",)"
    R"("emailAddresses":[{"name":"Ann Lee","address":"ann@example.com"}],"mobilePhone":"+1 555 0100"})";
constexpr const char* kFolder =
    R"({"id":"f1","displayName":"Projects","parentFolderId":"p0","childFolderCount":0,"unreadItemCount":2,"totalItemCount":9})";
constexpr const char* kTask =
    R"({"id":"t1","title":"Buy milk","status":"notStarted","importance":"normal",)"
    R"("dueDateTime":{"dateTime":"2024-06-10T17:00:00.0000000","timeZone":"UTC"}})";
constexpr const char* kAutoReplies =
    R"({"status":"alwaysEnabled","externalAudience":"all","internalReplyMessage":"Away","externalReplyMessage":"Away",)"
    R"("scheduledStartDateTime":{"dateTime":"2024-06-01T00:00:00.0000000","timeZone":"UTC"},)"
    R"("scheduledEndDateTime":{"dateTime":"2024-06-07T00:00:00.0000000","timeZone":"UTC"}})";
// A whole answer with its "value" array, unlike the single records above, because the route
// returns it as it stands.
constexpr const char* kSchedule =
    R"({"value":[{"scheduleId":"bob@example.com","availabilityView":"0220","scheduleItems":[{"status":"busy",)"
    R"("start":{"dateTime":"2024-06-01T10:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-01T11:00:00.0000000","timeZone":"UTC"}}]}]})";
constexpr const char* kMeetingTimes =
    R"({"emptySuggestionsReason":"","meetingTimeSuggestions":[{"confidence":100,"organizerAvailability":"free",)"
    R"("meetingTimeSlot":{"start":{"dateTime":"2024-06-03T09:00:00.0000000","timeZone":"UTC"},)"
    R"("end":{"dateTime":"2024-06-03T09:30:00.0000000","timeZone":"UTC"}},)"
    R"("attendeeAvailability":[{"availability":"free","attendee":{"emailAddress":{"address":"bob@example.com"}}}]}]})";
// Two attachments, so a download of them all takes one request for the list and one for each file.
constexpr const char* kAttachments =
    R"({"value":[{"id":"a1","name":"notes.txt","contentType":"text/plain","size":5,"isInline":false},)"
    R"({"id":"a2","name":"plan.txt","contentType":"text/plain","size":4,"isInline":false}]})";

// count objects made from one record by giving each its own "id" (and a number in its first text member).
std::vector<std::string> items(std::size_t count, const std::string& record) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) {
    json::Value v = parsed(record);
    // A reference into v itself: setting a member here changes what toJson() writes below.
    auto& fields = std::get<json::Object>(v.storage());
    // Replaces the record's own ID, so items(2, kMessage) gives two messages that differ only in
    // the IDs x0 and x1.
    fields["id"] = "x" + std::to_string(i);
    out.push_back(json::toJson(v));
  }
  return out;
}

// One command as a user runs it and the answers its requests get when nothing fails.
struct Family {
  const char* name;
  std::vector<std::string> args;  // "{dir}" stands for a directory inside the sandbox
  // Called before the double starts, so a route that needs the double's address must ask for it
  // when a request arrives.
  std::function<void(GraphDouble&)> routes;
  std::size_t requests;  // requests of a run that meets no fault (a watch: before it is interrupted)
  // Counted from 1. With 2, the first request is still answered properly and the second is the
  // first to fail.
  std::size_t faultAt;   // the request that the faults hit, and every one after it
  bool decodes;          // whether the answer at faultAt is read into records
  bool paged;            // whether the command walks a collection by next links
  bool endless = false;  // whether the command runs until interrupted (the watch)
};

// The inbox's delta as the watch sees it: two messages at first, then one new
// message at every poll, each answer with a delta link to the next.
doubles::GraphDouble::Responder changingInbox(const GraphDouble& graph) {
  // Shared, because the responder is stored as a copyable function: every copy must advance the
  // same count.
  auto polls = std::make_shared<int>(0);
  // The double is held by reference and its root is read at each request, since the route is
  // installed before the double starts.
  return [&graph, polls](const httplib::Request& request) {
    const int poll = (*polls)++;
    // The first request carries no token and gets two messages. Its delta link holds token 0, so
    // the next request has the parameter and gets one message and a link with token 1, and so on.
    const std::vector<std::string> entries =
        request.has_param("$deltatoken") ? items(1, kMessage) : items(2, kMessage);
    std::string body = "{\"value\":[";
    for (std::size_t i = 0; i < entries.size(); ++i) body += (i > 0 ? "," : "") + entries[i];
    return Answer(200, body + "],\"@odata.deltaLink\":\"" + graph.root() +
                           "/me/mailFolders/inbox/messages/delta?%24deltatoken=" + std::to_string(poll) + "\"}");
  };
}

const std::vector<Family>& families() {
  using R = GraphDouble&;
  // The values that end each row are requests, faultAt, decodes and paged, plus endless for the
  // watch. MailList, for example, needs two requests for 150 of 230 messages and is hit at the
  // second, when it already holds records that it must then not print.
  static const std::vector<Family> all = {
      {"MailList", {"mail", "list", "--top", "150"},
       [](R g) { g.collection("/me/messages", items(230, kMessage)); }, 2, 2, true, true},
      {"MailGet", {"mail", "get", "m1"}, [](R g) { g.answer("GET", "/me/messages/[^/]+", Answer(200, kMessage)); }, 1, 1,
       true, false},
      {"MailSend", {"mail", "send", "--to", "bob@example.com", "--subject", "Hi", "--body", "Hello"},
       [](R g) { g.answer("POST", "/me/sendMail", Answer(202, "")); }, 1, 1, false, false},
      {"MailDraft", {"mail", "draft", "--to", "bob@example.com", "--subject", "Hi", "--body", "Hello"},
       [](R g) { g.answer("POST", "/me/messages", Answer(201, kMessage)); }, 1, 1, true, false},
      {"MailSendDraft", {"mail", "send-draft", "d1"},
       [](R g) { g.answer("POST", "/me/messages/[^/]+/send", Answer(202, "")); }, 1, 1, false, false},
      {"MailReply", {"mail", "reply", "m1", "--body", "Thanks"},
       [](R g) { g.answer("POST", "/me/messages/[^/]+/createReply", Answer(201, kMessage)); }, 1, 1, true, false},
      {"MailReplySend", {"mail", "reply", "m1", "--body", "Thanks", "--send"},
       [](R g) {
         // The fault falls on the second request, the sending, whose normal answer has no body.
         // That is why decodes is false here, while the plain reply above has it true.
         g.answer("POST", "/me/messages/[^/]+/createReply", Answer(201, kMessage));
         g.answer("POST", "/me/messages/[^/]+/send", Answer(202, ""));
       },
       2, 2, false, false},
      {"MailForward", {"mail", "forward", "m1", "--to", "carol@example.com", "--body", "FYI"},
       [](R g) { g.answer("POST", "/me/messages/[^/]+/createForward", Answer(201, kMessage)); }, 1, 1, true, false},
      {"MailAttachmentsList", {"mail", "attachments", "list", "m1"},
       [](R g) { g.answer("GET", "/me/messages/[^/]+/attachments", Answer(200, kAttachments)); }, 1, 1, true, false},
      {"MailAttachmentsDownload", {"mail", "attachments", "download", "m1", "--dir", "{dir}"},
       [](R g) {
         // Request 1 lists the two attachments and requests 2 and 3 fetch them, so a fault at 3
         // strikes after one attachment has already arrived.
         g.answer("GET", "/me/messages/[^/]+/attachments", Answer(200, kAttachments));
         g.answer("GET", "/me/messages/[^/]+/attachments/([^/]+)", [](const httplib::Request& request) {
           // The ID captured from the path goes into the answer, so a1 is named a1.txt and a2 is
           // named a2.txt and the two files do not collide.
           const std::string id = request.matches[1];
           return Answer(200, R"({"@odata.type":"#microsoft.graph.fileAttachment","id":")" + id +
                                  R"(","name":")" + id + R"(.txt","contentType":"text/plain","size":4,)"
                                  R"("isInline":false,"contentBytes":"cGxhbg=="})");
         });
       },
       3, 3, true, false},
      {"MailMove", {"mail", "move", "m1", "--to", "archive"},
       [](R g) { g.answer("POST", "/me/messages/[^/]+/move", Answer(201, kMessage)); }, 1, 1, true, false},
      {"MailRead", {"mail", "read", "m1"}, [](R g) { g.answer("PATCH", "/me/messages/[^/]+", Answer(200, kMessage)); },
       1, 1, true, false},
      {"MailCategorize", {"mail", "categorize", "m1", "--add", "Red"},
       [](R g) {
         // One message is fetched and then patched, which makes two requests; the fault hits the
         // second of them.
         g.answer("GET", "/me/messages/[^/]+", Answer(200, kMessage));
         g.answer("PATCH", "/me/messages/[^/]+", Answer(200, kMessage));
       },
       2, 2, true, false},
      {"MailDelete", {"mail", "delete", "m1"}, [](R g) { g.answer("DELETE", "/me/messages/[^/]+", Answer(204, "")); },
       1, 1, false, false},
      {"MailBulkRead", {"mail", "bulk", "read", "--limit", "3"},
       [](R g) {
         // Five messages are on offer and the limit takes three. They travel in a single batch, so
         // the run makes two requests rather than four, and the fault spoils the batch answer as a
         // whole.
         g.collection("/me/messages", items(5, kMessage));
         g.batch([](const doubles::BatchItem&) { return Answer(200, kMessage); });
       },
       2, 2, true, false},
      {"FoldersList", {"folders", "list"}, [](R g) { g.collection("/me/mailFolders", items(150, kFolder)); }, 2, 2, true,
       true},
      {"FoldersCreate", {"folders", "create", "Projects"},
       [](R g) { g.answer("POST", "/me/mailFolders", Answer(201, kFolder)); }, 1, 1, true, false},
      {"AutoreplyGet", {"mail", "autoreply", "get"},
       [](R g) { g.answer("GET", "/me/mailboxSettings/automaticRepliesSetting", Answer(200, kAutoReplies)); }, 1, 1,
       true, false},
      {"AutoreplySet", {"mail", "autoreply", "set", "--message", "Away"},
       [](R g) {
         // The update's answer wraps the settings in an outer object, whereas the GET route above
         // returns them bare.
         g.answer("PATCH", "/me/mailboxSettings",
                  Answer(200, std::string(R"({"automaticRepliesSetting":)") + kAutoReplies + "}"));
       },
       1, 1, true, false},
      {"CalendarList", {"calendar", "list", "--top", "150"},
       [](R g) { g.collection("/me/events", items(230, kEvent)); }, 2, 2, true, true},
      {"CalendarGet", {"calendar", "get", "e1"}, [](R g) { g.answer("GET", "/me/events/[^/]+", Answer(200, kEvent)); },
       1, 1, true, false},
      {"CalendarCreate",
       {"calendar", "create", "--subject", "Lunch", "--start", "2024-06-01T12:00:00", "--end", "2024-06-01T13:00:00"},
       [](R g) { g.answer("POST", "/me/events", Answer(201, kEvent)); }, 1, 1, true, false},
      {"CalendarUpdate", {"calendar", "update", "e1", "--subject", "Lunch"},
       [](R g) { g.answer("PATCH", "/me/events/[^/]+", Answer(200, kEvent)); }, 1, 1, true, false},
      {"CalendarDelete", {"calendar", "delete", "e1"},
       [](R g) { g.answer("DELETE", "/me/events/[^/]+", Answer(204, "")); }, 1, 1, false, false},
      {"CalendarAccept", {"calendar", "accept", "e1", "--comment", "See you"},
       [](R g) { g.answer("POST", "/me/events/[^/]+/accept", Answer(202, "")); }, 1, 1, false, false},
      {"CalendarFreebusy",
       {"calendar", "freebusy", "--attendee", "bob@example.com", "--start", "2024-06-01T09:00:00", "--end",
        "2024-06-01T17:00:00"},
       [](R g) { g.answer("POST", "/me/calendar/getSchedule", Answer(200, kSchedule)); }, 1, 1, true, false},
      {"CalendarFindTimes", {"calendar", "find-times", "--attendee", "bob@example.com"},
       [](R g) { g.answer("POST", "/me/findMeetingTimes", Answer(200, kMeetingTimes)); }, 1, 1, true, false},
      {"ContactsList", {"contacts", "list", "--top", "150"},
       [](R g) { g.collection("/me/contacts", items(230, kContact)); }, 2, 2, true, true},
      {"ContactsGet", {"contacts", "get", "c1"},
       [](R g) { g.answer("GET", "/me/contacts/[^/]+", Answer(200, kContact)); }, 1, 1, true, false},
      {"ContactsCreate", {"contacts", "create", "--given-name", "Ann", "--email", "ann@example.com"},
       [](R g) { g.answer("POST", "/me/contacts", Answer(201, kContact)); }, 1, 1, true, false},
      {"ContactsUpdate", {"contacts", "update", "c1", "--company", "Contoso"},
       [](R g) { g.answer("PATCH", "/me/contacts/[^/]+", Answer(200, kContact)); }, 1, 1, true, false},
      {"ContactsDelete", {"contacts", "delete", "c1"},
       [](R g) { g.answer("DELETE", "/me/contacts/[^/]+", Answer(204, "")); }, 1, 1, false, false},
      {"TasksLists", {"tasks", "lists"},
       [](R g) {
         g.collection("/me/todo/lists",
                      items(150, R"({"id":"l","displayName":"Tasks","isOwner":true,"wellknownListName":"defaultList"})"));
       },
       2, 2, true, true},
      {"TasksList", {"tasks", "list", "--list", "L1"},
       [](R g) { g.collection("/me/todo/lists/[^/]+/tasks", items(150, kTask)); }, 2, 2, true, true},
      {"TasksCreate", {"tasks", "create", "--list", "L1", "--title", "Buy milk"},
       [](R g) { g.answer("POST", "/me/todo/lists/[^/]+/tasks", Answer(201, kTask)); }, 1, 1, true, false},
      {"TasksComplete", {"tasks", "complete", "t1", "--list", "L1"},
       [](R g) { g.answer("PATCH", "/me/todo/lists/[^/]+/tasks/[^/]+", Answer(200, kTask)); }, 1, 1, true, false},
      {"TasksDelete", {"tasks", "delete", "t1", "--list", "L1"},
       [](R g) { g.answer("DELETE", "/me/todo/lists/[^/]+/tasks/[^/]+", Answer(204, "")); }, 1, 1, false, false},
      {"MailDelta", {"mail", "delta", "--folder", "inbox"},
       [](R g) {
         // Two pages of 100 and 3 messages make two requests. The fault hits the last page, the
         // one that carries the delta link.
         g.delta("/me/mailFolders/inbox/messages/delta",
                 {{items(100, kMessage), ""},
                  {items(3, kMessage),
                   "https://graph.microsoft.com/v1.0/me/mailFolders/inbox/messages/delta?$deltatoken=LztZw"}});
       },
       2, 2, true, true},
      // The faults hit the first poll after the baseline; the run without one is
      // interrupted after two polls.
      {"MailWatch", {"mail", "watch", "--folder", "inbox", "--interval", "100ms"},
       [](R g) { g.answer("GET", "/me/mailFolders/inbox/messages/delta", changingInbox(g)); }, 3, 2, true, true, true},
  };
  // The table is built once, on first use, so the indexes kept in each Case and the references
  // handed out stay valid for the whole run.
  return all;
}

// A new fault needs a place in faultName(), cases(), spoil() and the expectations of FaultTest,
// and in readsBody() if it harms nothing but the body.
enum class Fault {
  None,
  Refused,
  Reset,
  Stall,
  Status500,
  Status503,
  TruncatedJson,
  NotJson,
  WrongTypes,
  InvalidUtf8,
  ThrottleStorm,
  ForeignNextLink,
};

// The text becomes the second half of a test name, so it may hold only letters, digits and
// underscores.
const char* faultName(Fault f) {
  switch (f) {
    case Fault::None: return "NoFault";
    case Fault::Refused: return "ConnectionRefused";
    case Fault::Reset: return "ResetMidBody";
    case Fault::Stall: return "StallPastTimeout";
    case Fault::Status500: return "Status500";
    case Fault::Status503: return "Status503";
    case Fault::TruncatedJson: return "TruncatedJson";
    case Fault::NotJson: return "NotJson";
    case Fault::WrongTypes: return "WrongTypes";
    case Fault::InvalidUtf8: return "InvalidUtf8";
    case Fault::ThrottleStorm: return "ThrottleStorm";
    case Fault::ForeignNextLink: return "ForeignNextLink";
  }
  return "?";
}

// These four leave the connection and the status intact and spoil the body alone, so a command
// that does not read the body must still succeed. The test pairs this with Family::decodes.
bool readsBody(Fault f) {
  return f == Fault::TruncatedJson || f == Fault::NotJson || f == Fault::WrongTypes || f == Fault::InvalidUtf8;
}

// Every text in value replaced by a number; "@odata" links and the rest alike.
void mistype(json::Value& value) {
  // A reference to the variant inside value, so the assignment below changes the kind of the value
  // in place.
  auto& storage = value.storage();
  if (std::holds_alternative<std::string>(storage)) {
    // Numbers, booleans and nulls stay as they are: {"id":"m1","isRead":false} becomes
    // {"id":7,"isRead":false}, which is still valid JSON but does not fit the record.
    storage = std::int64_t{7};
  } else if (auto* array = std::get_if<json::Array>(&storage)) {
    for (auto& item : *array) mistype(item);
  } else if (auto* object = std::get_if<json::Object>(&storage)) {
    // Only the values are changed. The keys survive, so the members are still found and the
    // failure comes from their types.
    for (auto& [key, item] : *object) mistype(item);
  }
}

// The answer as the fault makes it; foreign is the root of the other host.
Answer spoil(Fault fault, Answer a, const std::string& foreign) {
  switch (fault) {
    case Fault::Reset: return a.resetMidBody();
    // kStall is one second longer than the time-out of the build used for this fault: with a
    // time-out of 2 seconds the answer would come after 3000 ms.
    case Fault::Stall: return a.delayed(kStall);
    case Fault::Status500: return doubles::graphError(500, "InternalServerError", "Something went wrong.");
    case Fault::Status503:
      return doubles::graphError(503, "ServiceNotAvailable", "The service is temporarily unavailable.");
    // Half of a JSON object has lost its closing brace, so it cannot parse. An empty body stays
    // empty.
    case Fault::TruncatedJson: a.body.resize(a.body.size() / 2); return a;
    case Fault::NotJson:
      // Answers such as 202 and 204 have no body here, and they keep none.
      if (!a.body.empty()) a.body = "<html><body>Bad Gateway</body></html>";
      return a;
    case Fault::WrongTypes:
      // An empty body holds no JSON to parse, so it is passed on unchanged.
      if (!a.body.empty()) {
        json::Value v = parsed(a.body);
        mistype(v);
        a.body = json::toJson(v);
      }
      return a;
    // The search finds a string value that directly follows its colon, as in the records above:
    // {"id":"m1" gets the two bytes just before m1. A body without such a value passes unchanged.
    case Fault::InvalidUtf8:
      // Into the first text of the answer, whichever member it belongs to.
      if (const auto at = a.body.find(":\""); at != std::string::npos) a.body.insert(at + 2, "\xff\xfe");
      return a;
    // A wait of zero seconds keeps the retries quick, and it is the "0s" that the expected message
    // names.
    case Fault::ThrottleStorm: return doubles::throttled("0");
    case Fault::ForeignNextLink: {
      json::Value v = parsed(a.body);
      // Adds the link or replaces the one the page already had, so the walk's next step would lead
      // to the other host.
      std::get<json::Object>(v.storage())["@odata.nextLink"] = foreign + "/me/messages?%24skip=100";
      a.body = json::toJson(v);
      return a;
    }
    case Fault::None:
    // A refused run never reaches the double, because the test points the command at a closed port
    // instead.
    case Fault::Refused: return a;
  }
  return a;
}

// A port on 127.0.0.1 that nothing listens on.
int closedPort() {
  // The socket is bound but never listens, so a connection to its port is refused.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Goes in as the size of the buffer and is overwritten by getsockname() with the size of the
  // address.
  socklen_t size = sizeof address;
  int port = 0;
  // The port in the address is still zero, which lets the system choose a free one; getsockname()
  // then tells which. If either call fails, the function returns 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

// The family is kept as an index into families(), from which the fixture, the test and the test's
// name all look up the same row.
struct Case {
  std::size_t family;
  Fault fault;
};

std::vector<Case> cases() {
  // Every family is paired with every fault, apart from the foreign link where nothing is paged:
  // MailGet gets 11 cases and MailList gets 12.
  std::vector<Case> all;
  for (std::size_t f = 0; f < families().size(); ++f) {
    for (const Fault fault : {Fault::None, Fault::Refused, Fault::Reset, Fault::Stall, Fault::Status500,
                              Fault::Status503, Fault::TruncatedJson, Fault::NotJson, Fault::WrongTypes,
                              Fault::InvalidUtf8, Fault::ThrottleStorm, Fault::ForeignNextLink}) {
      // Only a walk follows next links.
      if (fault == Fault::ForeignNextLink && !families()[f].paged) continue;
      all.push_back({f, fault});
    }
  }
  return all;
}

// Each case gets its own doubles, sandbox and arguments, so no recorded request or changed file
// carries over from one case to the next.
class FaultTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Family& family = families()[GetParam().family];
    // The routes go in before the double starts serving, and the sign-in comes after both doubles
    // are up.
    family.routes(graph_);
    graph_.start();
    foreign_.start();
    signIn(sandbox_, graph_);
    dir_ = sandbox_.home() + "/out";
    // Only an argument that is exactly "{dir}" is replaced; one that merely contains it would be
    // passed on as written.
    for (const std::string& arg : family.args) args_.push_back(arg == "{dir}" ? dir_ : arg);
  }

  GraphDouble graph_;
  GraphDouble foreign_;  // another host, which must never be asked
  TempHome sandbox_;
  std::string dir_;
  std::vector<std::string> args_;
};

// Runs the command twice in the same sandbox, first without a fault and then with it. The first
// run proves that the row in families() is right and supplies the output to compare with, so a
// failure in the second can be put down to the fault.
TEST_P(FaultTest, EndsInOneErrorObjectAndChangesNothing) {
  const Family& family = families()[GetParam().family];
  const Fault fault = GetParam().fault;
  // Taken after the sign-in and before both runs, so a change made by either of them shows up in
  // the comparison below.
  const std::string config = sandbox_.readConfig();

  // The same command without a fault, for what it prints and how many requests it makes.
  RunResult clean;
  if (family.endless) {
    LiveRun live(sandbox_, args_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Waits for the baseline and two polls, which makes three requests. The deadline ends the wait
    // if the watch stops asking, and the assertion on the count then fails.
    while (graph_.requests().size() < family.requests && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // An interrupt is the watch's normal end, so it must still exit with status 0 like any other
    // clean run.
    live.signal(SIGINT);
    clean = live.finish();
    // At least, not exactly: another poll may slip in before the interrupt takes effect. The other
    // families must match their count exactly.
    ASSERT_GE(graph_.requests().size(), family.requests);
  } else {
    clean = sandbox_.run(args_);
    ASSERT_EQ(graph_.requests().size(), family.requests);
  }
  ASSERT_EQ(clean.status, 0) << clean.err;
  // With empty output, the later comparison of a spoiled run with this one would prove little.
  ASSERT_FALSE(clean.out.empty());
  // Only the second run's requests may count in the totals checked at the end.
  graph_.clearRequests();
  if (fault == Fault::None) return;

  // Overrides the address for the second run only; the clean run has already used the double.
  if (fault == Fault::Refused) sandbox_.env["GRAPH_API_URL"] = "http://127.0.0.1:" + std::to_string(closedPort()) + "/v1.0";
  if (fault == Fault::Stall) sandbox_.binary = VELMORA_FAULT_TIMEOUT_BINARY;
  // A next link is spoiled on the first page, so that the walk still wants the next one.
  const std::size_t at = fault == Fault::ForeignNextLink ? 1 : family.faultAt;
  // Spoils the answer that the route would have given, from request number "at" onwards. The fault
  // and the other host's root are copied into the function, so it does not depend on this scope.
  graph_.faultFrom(at, [fault, foreign = foreign_.root()](Answer a) { return spoil(fault, std::move(a), foreign); });

  const RunResult r = sandbox_.run(args_, "", std::chrono::seconds(60));
  // The double has recorded every request it received before acting on it; a
  // stalled answer is ended now, and every request seen through.
  graph_.settle();
  EXPECT_EQ(sandbox_.readConfig(), config);
  // Checked for every fault, not just the foreign link: no run has a reason to contact the other
  // host.
  EXPECT_TRUE(foreign_.requests().empty());

  if (readsBody(fault) && !family.decodes) {
    // The command never reads that answer: it must not notice.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, clean.out);
    EXPECT_EQ(r.err, "");
    return;
  }

  EXPECT_EQ(r.status, 1) << r.err;
  // Pages that arrived before the fault must not be printed either: MailList fails on its second
  // page and must drop the first.
  EXPECT_EQ(r.out, "");
  // Standard error holds exactly one JSON object with a message.
  json::Value object;
  ASSERT_NO_THROW(json::decode(r.err, object)) << r.err;
  ASSERT_TRUE(object.is<json::Object>()) << r.err;
  const auto& fields = object.as<json::Object>();
  // The member is looked for before at() is used, which would throw if it were absent.
  ASSERT_TRUE(fields.count("error") && fields.at("error").is<std::string>()) << r.err;
  const std::string message = fields.at("error").as<std::string>();

  std::string expected;
  // A refused connection never reaches the double. Any other fault stops the command at the
  // request it hits, so a fault at request 2 leaves exactly 2 recorded.
  std::size_t requests = fault == Fault::Refused ? 0 : at;
  switch (fault) {
    case Fault::Refused:
    case Fault::Reset:
    case Fault::Stall: expected = "http request: "; break;
    case Fault::Status500:
      expected = R"(graph api error 500: {"error":{"code":"InternalServerError","message":"Something went wrong."}})";
      break;
    case Fault::Status503:
      expected =
          R"(graph api error 503: {"error":{"code":"ServiceNotAvailable","message":"The service is temporarily unavailable."}})";
      break;
    case Fault::ThrottleStorm:
      expected = "rate limited, retry after 0s";
      // For MailList this gives 4: one good page, then the throttled request three times.
      requests = at + 2;  // three attempts at the throttled request, then no other
      break;
    case Fault::ForeignNextLink:
      // Refusing happens before anything is sent, so the count stays at the one page that was
      // fetched.
      expected = "refusing to send credentials to \"" + foreign_.url() + "\": not the Graph API host";
      break;
    // Left for the four body faults, and reached only by commands that decode the answer, since
    // the others returned above.
    default: expected = "decoding response: "; break;
  }
  // A trailing space marks an expected text that is only a beginning, whose remainder depends on
  // the cause. Any other text must match in full.
  if (expected.back() == ' ') {
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
    EXPECT_GT(message.size(), expected.size()) << "the cause is named";
  } else {
    EXPECT_EQ(message, expected);
  }
  // Nothing is retried but throttling, and nothing follows a failure.
  EXPECT_EQ(graph_.requests().size(), requests) << message;
}

// Not faults, but they must not hurt either.

TEST(LargeAnswerTest, AnAttachmentOfThirtyEightMegabytesIsStreamedToItsFile) {
  // The length is odd on purpose of no rounding: it must equal the "size" in the description below
  // and in the expected output, so the three change together.
  std::string content(38'000'001, '\0');
  // A fixed seed makes the same bytes on every run, so a difference in the saved file can be
  // reproduced.
  std::uint32_t state = 12345;
  for (char& c : content) {
    // Unsigned arithmetic wraps at 32 bits, which is well defined and is what keeps the sequence
    // going.
    state = state * 1664525u + 1013904223u;
    // Takes the top eight bits, because the low bits of such a generator repeat after short
    // periods.
    c = static_cast<char>(state >> 24);
  }
  const std::string info = R"({"@odata.type":"#microsoft.graph.fileAttachment","id":"big","name":"scan.tiff",)"
                           R"("contentType":"image/tiff","size":38000001,"isInline":false})";
  GraphDouble graph;
  // The description has no content in it, so the command has to fetch the bytes from the "$value"
  // route. Both handlers hold references to strings declared before the double, which therefore
  // outlive it.
  graph.on("GET", "/v1.0/me/messages/m1/attachments/big", [&info](const httplib::Request&, httplib::Response& res) {
    res.set_content(info, "application/json");
  });
  // Sent from a provider with its length stated, which the double's HTTP server
  // never compresses: its brotli at full quality would take minutes over 38 MB.
  graph.on("GET", "/v1.0/me/messages/m1/attachments/big/\\$value",
           [&content](const httplib::Request&, httplib::Response& res) {
             res.set_content_provider(content.size(), "image/tiff",
                                      [&content](size_t offset, size_t length, httplib::DataSink& sink) {
                                        // The server asks for the content piece by piece; the
                                        // minimum keeps a piece from running past the end of the
                                        // string.
                                        return sink.write(content.data() + offset,
                                                          std::min(length, content.size() - offset));
                                      });
           });
  graph.start();
  TempHome sandbox;
  signIn(sandbox, graph);
  const std::string dir = sandbox.home() + "/out";

  const RunResult r = sandbox.run({"mail", "attachments", "download", "m1", "--attachment", "big", "--dir", dir});

  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(canonical(r.out), canonical(R"({"attachments":[{"id":"big","name":"scan.tiff","path":")" + dir +
                                        R"(/scan.tiff","size":38000001}],"count":1,"status":"downloaded"})"));
  // Compared inside EXPECT_TRUE rather than EXPECT_EQ, which would print both 38 MB strings on a
  // mismatch.
  EXPECT_TRUE(readFile(dir + "/scan.tiff") == content) << "the saved file differs from the attachment";
}

// A "/$batch" answer that does not pair one reply with each request is counted
// as it stands: every reply counts once, by its status, and a request without a
// reply counts nowhere.
TEST(BatchAnswerTest, RepliesAreCountedAsGraphSentThem) {
  struct Case {
    const char* name;
    std::string answer;
    std::string want;
  };
  // Three messages are matched in every row, whatever the replies say. The second row has five
  // replies, four with status 200 and one with 404, so it expects 4 succeeded and 1 failed, more
  // than were matched.
  const std::vector<Case> table = {
      {"fewer replies than requests", R"({"responses":[{"id":"0","status":200},{"id":"1","status":204}]})",
       R"({"action":"read","failed":0,"matched":3,"succeeded":2})"},
      {"more replies than requests, a repeated and an unknown ID among them",
       R"({"responses":[{"id":"0","status":200},{"id":"1","status":200},{"id":"2","status":200},)"
       R"({"id":"2","status":404,"body":{"error":{"code":"ErrorItemNotFound","message":"Not found."}}},)"
       R"({"id":"99","status":200}]})",
       R"({"action":"read","failed":1,"matched":3,"succeeded":4})"},
      {"no reply at all", R"({"responses":[]})", R"({"action":"read","failed":0,"matched":3,"succeeded":0})"},
      {"no responses member", R"({})", R"({"action":"read","failed":0,"matched":3,"succeeded":0})"},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    // A fresh double and sandbox for each row, since each row needs its own batch answer.
    GraphDouble graph;
    graph.collection("/me/messages", items(5, kMessage));
    // A fixed answer in place of batch(), which answers item by item, so that the replies need not
    // pair up with the requests. The dollar sign is escaped because the path is a pattern.
    graph.answer("POST", "/\\$batch", Answer(200, c.answer));
    graph.start();
    TempHome sandbox;
    signIn(sandbox, graph);

    const RunResult r = sandbox.run({"mail", "bulk", "read", "--limit", "3"});

    // Failed items are reported in the counts only: the row with a 404 among its replies also
    // exits with status 0.
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(canonical(r.out), canonical(c.want));
    EXPECT_EQ(r.err, "");
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommandFamily, FaultTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Gives names such as MailList_Status500. They must be unique, so no
                           // two rows of families() may share a name.
                           return std::string(families()[info.param.family].name) + "_" +
                                  faultName(info.param.fault);
                         });

}  // namespace
}  // namespace velmora::e2e
