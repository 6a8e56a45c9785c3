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

// Runs the velmora program command by command against a sandbox and compares what it prints with
// the mailbox as seen over HTTP. In the fixture tests ok() runs a command and parses its JSON, and
// http() and walk() read the same mailbox independently, so a command that only claims success is
// caught. Steps inside a test build on each other, since IDs printed by one command feed the next
// and a move or send makes the old ID invalid. The closing test instead spawns the sandbox
// executable itself, and environ is declared here to hand it this process's environment.
extern char** environ;

namespace velmora::sandbox::testing {
namespace {

// user_ is the home velmora runs in and sandbox_ the service it talks to; SetUp must sign the one
// in to the other before any command can reach the mailbox.
class VelmoraAgainstSandbox : public ::testing::Test {
 protected:
  void SetUp() override { signInVelmora(sandbox_, user_); }

  // Runs velmora; fails the test unless it succeeds; the JSON it printed.
  json::Value ok(const std::vector<std::string>& args) {
    const e2e::RunResult r = user_.run(args);
    // EXPECT doesn't stop the helper, so after a failed command the output is still parsed and the
    // error printed here is the one to read first.
    EXPECT_EQ(r.status, 0) << "velmora " << args.front() << " failed: " << r.err;
    return printedJson(r.out);
  }

  Client& http() { return sandbox_.client(); }

  Fixture sandbox_;
  e2e::TempHome user_;
};

// A value that is no object, a missing key and a value that is no string all give "", so callers
// can compare without checking the shape first.
std::string field(const json::Value& v, const std::string& key) {
  if (!v.is<json::Object>()) return "";
  const auto& o = v.as<json::Object>();
  const auto it = o.find(key);
  return it != o.end() && it->second.is<std::string>() ? it->second.as<std::string>() : "";
}

// The result refers into v or to the shared empty array, so v must outlive its use. Passing a
// temporary works only within one full expression, as in field(array(ok(...)).front(), "id"); a
// loop needs a named value.
const json::Array& array(const json::Value& v) {
  static const json::Array kEmpty;
  return v.is<json::Array>() ? v.as<json::Array>() : kEmpty;
}

// Every item of a Graph listing, walked over HTTP.
std::vector<json::Object> walk(Client& c, std::string url) {
  std::vector<json::Object> all;
  // text() gives "" once a reply carries no next link, which ends the walk.
  while (!url.empty()) {
    // A next link is absolute and already contains the version, so it is cut down to "/v1.0/..."
    // and goes through send(), while the first URL is a path below the version and goes through
    // get().
    const Reply r = url.rfind("http", 0) == 0 ? c.send("GET", url.substr(url.find("/v1.0")), "", "", {}) : c.get(url);
    // The objects are copied out because r lasts for one page only.
    for (const auto& v : r.items()) all.push_back(v.as<json::Object>());
    url = r.text({"@odata.nextLink"});
  }
  return all;
}

TEST_F(VelmoraAgainstSandbox, ListsUnreadMailAndReadsOneMessage) {
  const json::Value unread = ok({"mail", "list", "--unread", "--top", "200"});
  // The date bound lets every message through; it is there because Graph wants the property it
  // sorts by to come first in the filter. The walk pages by 100 without a cap, so the counts agree
  // only while there are at most 200 unread messages.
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
  // The output must begin with the header of the ID column, which also shows that it isn't JSON.
  EXPECT_EQ(table.out.rfind("ID", 0), 0U) << table.out;
}

TEST_F(VelmoraAgainstSandbox, AllPagesOfTheMailboxThroughNextLinks) {
  const json::Value all = ok({"mail", "list", "--all"});
  const size_t total = walk(http(), "/me/messages?%24top=100").size();
  EXPECT_EQ(array(all).size(), total);
  // Equal counts alone would miss a page fetched twice in place of another, so the distinct IDs
  // are counted too.
  std::set<std::string> ids;
  for (const auto& m : array(all)) ids.insert(field(m, "id"));
  EXPECT_EQ(ids.size(), total);
}

TEST_F(VelmoraAgainstSandbox, AMovedMessageIsListedInItsNewFolder) {
  const json::Value created = ok({"folders", "create", "Tax 2024"});
  const std::string folder = field(created, "id");
  bool listed = false;
  const json::Value folders = ok({"folders", "list"});
  for (const auto& f : array(folders)) listed = listed || field(f, "displayName") == "Tax 2024";
  EXPECT_TRUE(listed);

  const json::Value inbox = ok({"mail", "list", "--folder", "inbox", "--top", "1"});
  const std::string id = field(array(inbox).front(), "id");
  const std::string subject = field(array(inbox).front(), "subject");
  const json::Value moved = ok({"mail", "move", id, "--to", folder});
  EXPECT_NE(field(moved, "id"), id) << "Exchange gives a moved message a new ID";
  const json::Value there = ok({"mail", "list", "--folder", folder});
  // The folder was created a moment ago, so the moved message must be the only one in it.
  ASSERT_EQ(array(there).size(), 1U);
  EXPECT_EQ(field(array(there).front(), "id"), field(moved, "id"));
  EXPECT_EQ(field(array(there).front(), "subject"), subject);
  // The old ID must stop working, and velmora has to report Graph's 404 with exit status 1.
  const e2e::RunResult gone = user_.run({"mail", "get", id});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(e2e::errorMessage(gone).rfind("graph api error 404: ", 0), 0U) << gone.err;
}

TEST_F(VelmoraAgainstSandbox, ReadCategorizeAndDelete) {
  const std::string id = field(array(ok({"mail", "list", "--unread", "--top", "1"})).front(), "id");
  EXPECT_EQ(ok({"mail", "read", id}).as<json::Object>().at("isRead"), json::Value(true));
  EXPECT_EQ(http().get(path("/me/messages/", id)).at({"isRead"}), json::Value(true));
  ok({"mail", "categorize", id, "--add", "Red", "--add", "Blue"});
  // "RED" has to remove "Red", so category names are matched without regard to case, and "Blue"
  // must survive.
  const json::Value recategorized = ok({"mail", "categorize", id, "--remove", "RED"});
  EXPECT_EQ(recategorized.as<json::Object>().at("categories"), json::Value(json::Array{"Blue"}));
  EXPECT_EQ(http().get(path("/me/messages/", id)).at({"categories"}), json::Value(json::Array{"Blue"}));

  // The subject and the folder's count are taken before the delete: afterwards the old ID answers
  // 404, so the message is recognised in Deleted Items by its subject.
  const std::string subject = http().get(path("/me/messages/", id)).text({"subject"});
  const size_t deletedBefore = walk(http(), "/me/mailFolders/deleteditems/messages?%24top=100").size();
  EXPECT_EQ(field(ok({"mail", "delete", id}), "status"), "deleted");
  EXPECT_EQ(http().get(path("/me/messages/", id)).status, 404);
  const auto deleted = walk(http(), "/me/mailFolders/deleteditems/messages?%24top=100");
  EXPECT_EQ(deleted.size(), deletedBefore + 1);
  EXPECT_TRUE(std::any_of(deleted.begin(), deleted.end(), [&](const json::Object& m) {
    return m.at("subject") == json::Value(subject);
  })) << "the message went to Deleted Items";
}

TEST_F(VelmoraAgainstSandbox, BulkCategorizeIsPreviewedThenAppliedInBatches) {
  const std::string sender = "news@weeklybyte.example";
  // Each call queries the mailbox again, so the loops below see the state after the latest
  // command. The filter looks at sender and date, which categorizing and marking as read leave
  // alone, so the same messages keep matching.
  const auto matching = [&] {
    return walk(http(), "/me/messages?%24filter=receivedDateTime+ge+1900-01-01T00%3A00%3A00Z+and+from%2FemailAddress"
                        "%2Faddress+eq+%27news%40weeklybyte.example%27&%24orderby=receivedDateTime+desc&%24top=100");
  };
  const size_t count = matching().size();
  ASSERT_GT(count, 0U);
  const json::Value preview = ok({"mail", "bulk", "categorize", "--from", sender, "--add", "Newsletter", "--dry-run"});
  EXPECT_EQ(preview.as<json::Object>().at("matched"), json::Value(static_cast<long long>(count)));
  EXPECT_EQ(array(preview.as<json::Object>().at("ids")).size(), count);
  // This relies on the seeded messages from this sender having no categories, and it must run
  // before the real change below.
  for (const auto& m : matching()) EXPECT_EQ(m.at("categories"), json::Value(json::Array{})) << "a dry run changes nothing";

  const json::Value applied = ok({"mail", "bulk", "categorize", "--from", sender, "--add", "Newsletter"});
  EXPECT_EQ(applied.as<json::Object>().at("succeeded"), json::Value(static_cast<long long>(count)));
  EXPECT_EQ(applied.as<json::Object>().at("failed"), json::Value(0));
  for (const auto& m : matching()) EXPECT_EQ(m.at("categories"), json::Value(json::Array{"Newsletter"}));

  const json::Value read = ok({"mail", "bulk", "read", "--from", sender});
  EXPECT_EQ(read.as<json::Object>().at("failed"), json::Value(0));
  for (const auto& m : matching()) EXPECT_EQ(m.at("isRead"), json::Value(true));
}

TEST_F(VelmoraAgainstSandbox, AutomaticReplies) {
  // Giving a start and an end makes the status "scheduled", and the command line's "known" becomes
  // Graph's "contactsOnly".
  const json::Value set = ok({"mail", "autoreply", "set", "--message", "Away until Monday", "--external-audience",
                              "known", "--start", "2024-06-07T00:00:00", "--end", "2024-06-10T00:00:00"});
  EXPECT_EQ(field(set, "status"), "scheduled");
  EXPECT_EQ(field(set, "externalAudience"), "contactsOnly");
  EXPECT_EQ(field(ok({"mail", "autoreply", "get"}), "internalReplyMessage"), "Away until Monday");
  // With a capital K the word isn't translated, and the error comes from Graph as a 400.
  const e2e::RunResult unknown = user_.run({"mail", "autoreply", "set", "--message", "x", "--external-audience", "Known"});
  EXPECT_EQ(unknown.status, 1) << "Graph knows no audience called Known";
  EXPECT_EQ(e2e::errorMessage(unknown).rfind("graph api error 400: ", 0), 0U) << unknown.err;
  EXPECT_EQ(field(ok({"mail", "autoreply", "disable"}), "status"), "disabled");
}

TEST_F(VelmoraAgainstSandbox, RepliesDraftsSendingAndAttachments) {
  const json::Object original = walk(http(), "/me/mailFolders/inbox/messages?%24top=1").front();
  // Without --send the reply stays a draft, which the next checks look for in the Drafts folder.
  const json::Value draft = ok({"mail", "reply", original.at("id").as<std::string>(), "--body", "Thanks, on it."});
  EXPECT_EQ(field(draft, "subject"), "RE: " + original.at("subject").as<std::string>());
  EXPECT_EQ(draft.as<json::Object>().at("isDraft"), json::Value(true));
  const std::string draftId = field(draft, "id");
  EXPECT_EQ(http().get(path("/me/messages/", draftId)).text({"parentFolderId"}),
            http().get("/me/mailFolders/drafts").text({"id"}));
  EXPECT_EQ(field(ok({"mail", "send-draft", draftId}), "status"), "sent");
  EXPECT_EQ(http().get(path("/me/messages/", draftId)).status, 404) << "the draft left the Drafts folder";
  // Asking for one message relies on the listing putting the newest first, so the reply just sent
  // is at index 0.
  const Reply sent = http().get("/me/mailFolders/sentitems/messages?%24top=1");
  EXPECT_EQ(sent.text({"value", "0", "subject"}), field(draft, "subject"));
  EXPECT_NE(sent.text({"value", "0", "bodyPreview"}).find("Thanks, on it."), std::string::npos);

  const std::string report = user_.home() + "/q2-report.pdf";
  const std::string pdf = "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n";
  e2e::writeFile(report, pdf);
  // The mail goes to the signed-in user's own address, so it comes back as the newest unread
  // message in the inbox and its attachment can be followed both ways.
  const json::Value mailed = ok({"mail", "send", "--to", "dana.whitfield@larkspur.example", "--subject",
                                 "Quarterly report", "--body", "Attached.", "--attach", report});
  EXPECT_EQ(field(mailed, "status"), "sent");
  const json::Value arrived = ok({"mail", "list", "--folder", "inbox", "--unread", "--top", "1"});
  EXPECT_EQ(field(array(arrived).front(), "subject"), "Quarterly report");
  const std::string id = field(array(arrived).front(), "id");
  const json::Value attachments = ok({"mail", "attachments", "list", id});
  ASSERT_EQ(array(attachments).size(), 1U);
  EXPECT_EQ(field(array(attachments).front(), "name"), "q2-report.pdf");
  // No content type was given on the command line, only a file whose name ends in .pdf.
  EXPECT_EQ(field(array(attachments).front(), "contentType"), "application/pdf");
  // The test doesn't create this directory, so the download command has to.
  const std::string out = user_.home() + "/out";
  const json::Value downloaded = ok({"mail", "attachments", "download", id, "--dir", out});
  EXPECT_EQ(downloaded.as<json::Object>().at("count"), json::Value(1));
  EXPECT_EQ(e2e::readFile(out + "/q2-report.pdf"), pdf);

  EXPECT_EQ(field(ok({"mail", "forward", id, "--to", "olivia.grant@brightwater.example", "--send"}), "status"), "sent");
  EXPECT_EQ(http().get("/me/mailFolders/sentitems/messages?%24top=1").text({"value", "0", "subject"}),
            "FW: Quarterly report");
}

TEST_F(VelmoraAgainstSandbox, AFolderDisplayNameIsNotAFolderID) {
  // The value of --folder reaches Graph as an ID. A well-known name such as inbox works there, a
  // display name doesn't.
  const e2e::RunResult r = user_.run({"mail", "list", "--folder", "Newsletters"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(e2e::errorMessage(r).find("ErrorItemNotFound"), std::string::npos) << r.err;
}

TEST_F(VelmoraAgainstSandbox, ContactsAndTasks) {
  const json::Value contacts = ok({"contacts", "list", "--top", "5"});
  ASSERT_EQ(array(contacts).size(), 5U);
  const json::Value created = ok({"contacts", "create", "--given-name", "Ann", "--surname", "Lee", "--email",
                                  "ann@example.com"});
  // Only a given name and a surname were passed, so the display name is put together from the two.
  EXPECT_EQ(field(created, "displayName"), "Ann Lee");
  EXPECT_EQ(http().get(path("/me/contacts/", field(created, "id"))).text({"displayName"}), "Ann Lee");

  const json::Value lists = ok({"tasks", "lists"});
  ASSERT_FALSE(array(lists).empty());
  const std::string list = field(array(lists).front(), "id");
  const json::Value task = ok({"tasks", "create", "--list", list, "--title", "Buy milk", "--due", "2024-06-10T17:00:00"});
  const std::string taskId = field(task, "id");
  EXPECT_EQ(field(ok({"tasks", "complete", taskId, "--list", list}), "status"), "completed");
  // A task is addressed through its list, hence the nested path(): the inner call builds the
  // "/tasks/..." tail that follows the list's ID.
  EXPECT_EQ(http().get(path("/me/todo/lists/", list, path("/tasks/", taskId))).text({"status"}), "completed");
}

TEST_F(VelmoraAgainstSandbox, CalendarOfADayFreeBusyAndSuggestions) {
  const json::Value day = ok({"calendar", "list", "--start", "2024-06-03T00:00:00", "--end", "2024-06-03T23:59:59"});
  const Reply expected = http().get("/me/calendarView?startDateTime=2024-06-03T00%3A00%3A00&endDateTime="
                                    "2024-06-03T23%3A59%3A59&%24top=100");
  // The lower bound keeps the comparison below from passing on two empty days.
  ASSERT_GE(array(day).size(), 3U);
  EXPECT_EQ(array(day).size(), expected.items().size());

  const json::Value busy = ok({"calendar", "freebusy", "--attendee", "dana.whitfield@larkspur.example", "--attendee",
                               "priya.raman@larkspur.example", "--start", "2024-06-03T08:00:00", "--end",
                               "2024-06-03T18:00:00", "--interval", "60"});
  ASSERT_EQ(array(busy).size(), 2U);
  // From 08:00 to 18:00 in steps of 60 minutes makes ten slots, one character each.
  EXPECT_EQ(field(array(busy)[0], "availabilityView").size(), 10U);
  // Index 1 is the slot from 09:00 to 10:00, and '2' is Graph's code for busy. Index 0 of the
  // result is the attendee named first.
  EXPECT_EQ(field(array(busy)[0], "availabilityView")[1], '2') << "the 09:30 stand-up";

  const json::Value times = ok({"calendar", "find-times", "--attendee", "aiko.tanaka@larkspur.example", "--duration",
                                "1h", "--start", "2024-06-04T08:00:00", "--end", "2024-06-04T17:00:00", "--max", "3"});
  // This is a reference into times, so times has to stay a named variable.
  const auto& suggestions = times.as<json::Object>().at("meetingTimeSuggestions");
  ASSERT_TRUE(suggestions.is<json::Array>());
  EXPECT_FALSE(suggestions.as<json::Array>().empty());
  EXPECT_LE(suggestions.as<json::Array>().size(), 3U);
}

TEST_F(VelmoraAgainstSandbox, InvitationsAreAnsweredAndAProposalNeedsAResponse) {
  std::string invite;
  for (const auto& e : walk(http(), "/me/calendarView?startDateTime=2024-06-03T00:00:00&endDateTime="
                                    "2024-06-11T00:00:00&%24top=100")) {
    // Only an invitation from somebody else that is neither cancelled nor answered will do, as the
    // checks below start from "notResponded".
    if (e.at("isOrganizer") == json::Value(false) && e.at("isCancelled") == json::Value(false) &&
        e.at("responseStatus").as<json::Object>().at("response") == json::Value("notResponded")) {
      invite = e.at("id").as<std::string>();
      break;
    }
  }
  ASSERT_FALSE(invite.empty());
  // --propose suggests new times to the organizer while --no-notify withholds the response that
  // would carry them, so the two can't be combined.
  const e2e::RunResult silent = user_.run({"calendar", "tentative", invite, "--no-notify", "--propose",
                                           "2024-06-05T15:00:00", "--propose", "2024-06-05T16:00:00"});
  // velmora refuses it itself, or passes on Graph's refusal; either way nothing changes.
  EXPECT_EQ(silent.status, 1) << "a proposal needs a response";
  EXPECT_FALSE(e2e::errorMessage(silent).empty()) << silent.err;
  EXPECT_EQ(http().get(path("/me/events/", invite)).text({"responseStatus", "response"}), "notResponded");

  // The same proposals go through once the response is sent, which pins the earlier failure on
  // --no-notify.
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
  // The child's standard output becomes the write end of the pipe, so the test can read the
  // address it prints. Its standard error is discarded below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Port 0 lets the system choose a free port, so the real number has to be taken from the printed
  // line.
  std::vector<std::string> argText{VELMORA_SANDBOX_BINARY, "--port", "0", "--quiet"};
  // These pointers lead into the strings of argText, which must stay unchanged until the spawn.
  // The list ends with a null pointer, as posix_spawn requires.
  std::vector<char*> argv;
  for (auto& a : argText) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // While this process held the write end open, read() could not report end of file if the child
  // exited early.
  close(out[1]);
  std::string printed;
  pollfd p{out[0], POLLIN, 0};
  // The line may arrive in pieces, so reading goes on until a newline, end of file, or ten seconds
  // without data.
  while (printed.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
    char buf[256];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    printed.append(buf, static_cast<size_t>(n));
  }
  const std::string prefix = "listening on http://127.0.0.1:";
  ASSERT_EQ(printed.rfind(prefix, 0), 0U) << printed;
  // stoi stops at the first character that is no digit, so the newline after the port does no
  // harm.
  const int port = std::stoi(printed.substr(prefix.size()));
  Client c(port);
  const Reply root = c.send("GET", "/", "", "", {});
  EXPECT_EQ(root.status, 200);
  EXPECT_NE(root.body.find(kDemoClientId), std::string::npos);
  // This client has not signed in: the root page is open to it, but mailbox data is refused.
  EXPECT_EQ(c.get("/me").status, 401);
  kill(pid, SIGTERM);
  int status = 0;
  // waitpid both collects the child and waits for its shutdown. The pipe's read end is closed only
  // afterwards, so output written while stopping can't kill the child with SIGPIPE.
  waitpid(pid, &status, 0);
  close(out[0]);
  // An unhandled SIGTERM would end the process by signal and make WIFEXITED false, so this
  // requires the program to catch it and exit normally.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace velmora::sandbox::testing
