// velmora run as a user would against the sandbox: the commands' results and
// the state changes they leave in the mailbox.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <set>

#include "e2e/harness.h"
#include "e2e/runs.h"
#include "json/reader.h"
#include "sandbox/client.h"

extern char** environ;

namespace velmora::sandbox::testing {
namespace {

class VelmoraAgainstSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    const Tokens tokens = sandbox_.client().signIn();
    const std::string userId = sandbox_.client().get("/me").text({"id"});
    const std::string expiry = std::to_string(std::time(nullptr) + 3000);
    user_.writeConfig(R"({"client_id":")" + std::string(kDemoClientId) + R"(","accounts":[{"id":")" + userId +
                      R"(","username":"dana.whitfield@larkspur.example","access_token":")" + tokens.access +
                      R"(","refresh_token":")" + tokens.refresh + R"(","token_expiry":)" + expiry +
                      R"(}],"active_account":")" + userId + R"("})");
    user_.env["GRAPH_API_URL"] = "http://127.0.0.1:" + std::to_string(sandbox_.port()) + "/v1.0";
  }

  // Runs velmora; fails the test unless it succeeds; the JSON it printed.
  json::Value ok(const std::vector<std::string>& args) {
    const e2e::RunResult r = user_.run(args);
    EXPECT_EQ(r.status, 0) << "velmora " << args.front() << " failed: " << r.err;
    json::Value v;
    try {
      json::decode(r.out, v);
    } catch (const std::exception&) {
      ADD_FAILURE() << "not JSON: " << r.out;
    }
    return v;
  }

  Client& http() { return sandbox_.client(); }

  Fixture sandbox_;
  e2e::Sandbox user_;
};

std::string field(const json::Value& v, const std::string& key) {
  if (!v.is<json::Object>()) return "";
  const auto& o = v.as<json::Object>();
  const auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.as<std::string>() : "";
}

const json::Array& array(const json::Value& v) {
  static const json::Array kEmpty;
  return v.is<json::Array>() ? v.as<json::Array>() : kEmpty;
}

// Every item of a Graph listing, walked over HTTP.
std::vector<json::Object> walk(Client& c, std::string url) {
  std::vector<json::Object> all;
  while (!url.empty()) {
    const Reply r = url.rfind("http", 0) == 0 ? c.send("GET", url.substr(url.find("/v1.0")), "", "", {}) : c.get(url);
    for (const auto& v : r.items()) all.push_back(v.as<json::Object>());
    url = r.text({"@odata.nextLink"});
  }
  return all;
}

TEST_F(VelmoraAgainstSandbox, ListsUnreadMailAndReadsOneMessage) {
  const json::Value unread = ok({"mail", "list", "--unread", "--top", "200"});
  const size_t expected = walk(http(), "/me/messages?%24filter=receivedDateTime+ge+1900-01-01T00%3A00%3A00Z+and+"
                                       "isRead+eq+false&%24orderby=receivedDateTime+desc&%24top=100").size();
  ASSERT_EQ(array(unread).size(), expected);
  ASSERT_GT(expected, 0U);
  for (const auto& m : array(unread)) EXPECT_EQ(m.as<json::Object>().at("isRead"), json::Value(false));

  const std::string id = field(array(unread).front(), "id");
  const json::Value message = ok({"mail", "get", id});
  EXPECT_EQ(field(message, "id"), id);
  EXPECT_FALSE(message.as<json::Object>().at("body").as<json::Object>().at("content").as<std::string>().empty());

  const e2e::RunResult table = user_.run({"mail", "list", "--unread", "--top", "3", "-o", "table"});
  EXPECT_EQ(table.status, 0) << table.err;
  EXPECT_EQ(table.out.rfind("ID", 0), 0U) << table.out;
}

TEST_F(VelmoraAgainstSandbox, AllPagesOfTheMailboxThroughNextLinks) {
  const json::Value all = ok({"mail", "list", "--all"});
  const size_t total = walk(http(), "/me/messages?%24top=100").size();
  EXPECT_EQ(array(all).size(), total);
  std::set<std::string> ids;
  for (const auto& m : array(all)) ids.insert(field(m, "id"));
  EXPECT_EQ(ids.size(), total);
}

TEST_F(VelmoraAgainstSandbox, AMovedMessageIsListedInItsNewFolder) {
  const json::Value inbox = ok({"mail", "list", "--folder", "inbox", "--top", "1"});
  const std::string id = field(array(inbox).front(), "id");
  const std::string subject = field(array(inbox).front(), "subject");
  const Reply moved = http().post(path("/me/messages/", id, "/move"), R"({"destinationId":"archive"})");
  ASSERT_EQ(moved.status, 201);
  const json::Value archive = ok({"mail", "list", "--folder", "archive", "--top", "5"});
  EXPECT_EQ(field(array(archive).front(), "id"), moved.text({"id"}));
  EXPECT_EQ(field(array(archive).front(), "subject"), subject);
  const e2e::RunResult gone = user_.run({"mail", "get", id});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(e2e::errorMessage(gone).rfind("graph api error 404: ", 0), 0U) << gone.err;
}

TEST_F(VelmoraAgainstSandbox, AFolderDisplayNameIsNotAFolderID) {
  const e2e::RunResult r = user_.run({"mail", "list", "--folder", "Newsletters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(e2e::errorMessage(r).find("ErrorItemNotFound"), std::string::npos) << r.err;
}

TEST_F(VelmoraAgainstSandbox, ContactsAndTasks) {
  const json::Value contacts = ok({"contacts", "list", "--top", "5"});
  ASSERT_EQ(array(contacts).size(), 5U);
  const json::Value created = ok({"contacts", "create", "--given-name", "Ann", "--surname", "Lee", "--email",
                                  "ann@example.com"});
  EXPECT_EQ(field(created, "displayName"), "Ann Lee");
  EXPECT_EQ(http().get(path("/me/contacts/", field(created, "id"))).text({"displayName"}), "Ann Lee");

  const json::Value lists = ok({"tasks", "lists"});
  ASSERT_FALSE(array(lists).empty());
  const std::string list = field(array(lists).front(), "id");
  const json::Value task = ok({"tasks", "create", "--list", list, "--title", "Buy milk", "--due", "2024-06-10T17:00:00"});
  const std::string taskId = field(task, "id");
  EXPECT_EQ(field(ok({"tasks", "complete", taskId, "--list", list}), "status"), "completed");
  EXPECT_EQ(http().get(path("/me/todo/lists/", list, path("/tasks/", taskId))).text({"status"}), "completed");
}

TEST_F(VelmoraAgainstSandbox, CalendarOfADayFreeBusyAndSuggestions) {
  const json::Value day = ok({"calendar", "list", "--start", "2024-06-03T00:00:00", "--end", "2024-06-03T23:59:59"});
  const Reply expected = http().get("/me/calendarView?startDateTime=2024-06-03T00%3A00%3A00&endDateTime="
                                    "2024-06-03T23%3A59%3A59&%24top=100");
  ASSERT_GE(array(day).size(), 3U);
  EXPECT_EQ(array(day).size(), expected.items().size());

  const json::Value busy = ok({"calendar", "freebusy", "--attendee", "dana.whitfield@larkspur.example", "--attendee",
                               "priya.raman@larkspur.example", "--start", "2024-06-03T08:00:00", "--end",
                               "2024-06-03T18:00:00", "--interval", "60"});
  ASSERT_EQ(array(busy).size(), 2U);
  EXPECT_EQ(field(array(busy)[0], "availabilityView").size(), 10U);
  EXPECT_EQ(field(array(busy)[0], "availabilityView")[1], '2') << "the 09:30 stand-up";

  const json::Value times = ok({"calendar", "find-times", "--attendee", "aiko.tanaka@larkspur.example", "--duration",
                                "1h", "--start", "2024-06-04T08:00:00", "--end", "2024-06-04T17:00:00", "--max", "3"});
  const auto& suggestions = times.as<json::Object>().at("meetingTimeSuggestions");
  ASSERT_TRUE(suggestions.is<json::Array>());
  EXPECT_FALSE(suggestions.as<json::Array>().empty());
  EXPECT_LE(suggestions.as<json::Array>().size(), 3U);
}

TEST_F(VelmoraAgainstSandbox, InvitationsAreAnsweredAndAProposalNeedsAResponse) {
  std::string invite;
  for (const auto& e : walk(http(), "/me/calendarView?startDateTime=2024-06-03T00:00:00&endDateTime="
                                    "2024-06-11T00:00:00&%24top=100")) {
    if (e.at("isOrganizer") == json::Value(false) && e.at("isCancelled") == json::Value(false) &&
        e.at("responseStatus").as<json::Object>().at("response") == json::Value("notResponded")) {
      invite = e.at("id").as<std::string>();
      break;
    }
  }
  ASSERT_FALSE(invite.empty());
  const e2e::RunResult silent = user_.run({"calendar", "tentative", invite, "--no-notify", "--propose",
                                           "2024-06-05T15:00:00", "--propose", "2024-06-05T16:00:00"});
  // velmora refuses it itself, or passes on Graph's refusal; either way nothing changes.
  EXPECT_EQ(silent.status, 1) << "a proposal needs a response";
  EXPECT_FALSE(e2e::errorMessage(silent).empty()) << silent.err;
  EXPECT_EQ(http().get(path("/me/events/", invite)).text({"responseStatus", "response"}), "notResponded");

  const json::Value answered = ok({"calendar", "tentative", invite, "--comment", "Could we move it?", "--propose",
                                   "2024-06-05T15:00:00", "--propose", "2024-06-05T16:00:00"});
  EXPECT_EQ(field(answered, "status"), "tentative");
  EXPECT_EQ(http().get(path("/me/events/", invite)).text({"responseStatus", "response"}), "tentativelyAccepted");

  const json::Value created = ok({"calendar", "create", "--subject", "Lunch", "--start", "2024-06-04T12:00:00", "--end",
                                  "2024-06-04T13:00:00", "--attendee", "priya.raman@larkspur.example"});
  EXPECT_EQ(http().get(path("/me/events/", field(created, "id"))).text({"subject"}), "Lunch");
}

// The executable itself: listens where it says, answers, and stops on SIGTERM.
TEST(SandboxExecutable, ServesOnTheLoopbackAndStopsOnTerm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argText{VELMORA_SANDBOX_BINARY, "--port", "0", "--quiet"};
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  pollfd p{out[0], POLLIN, 0};
  while (printed.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<size_t>(n));
  }
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_EQ(printed.rfind(prefix, 0), 0U) << printed;
  const int port = std::stoi(printed.substr(prefix.size()));
  Client c(port);
  const Reply root = c.send("GET", "/", "", "", {});
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find(kDemoClientId), std::string::npos);
  EXPECT_EQ(c.get("/me").status, 401);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  close(out[0]);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmora::sandbox::testing
