// The tasks group, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"
#include "json/reader.h"
#include "json/value.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// A task list as Graph lists it; the first is the default list.
std::string listedList(int i) {
  // Odd lists are owned and even ones are not. The number is spliced between raw string pieces, so
  // list 3 gets the id l3, the name List 3 and isOwner true.
  const std::string n = std::to_string(i);
  return R"({"@odata.etag":"W/\"l\"","displayName":"List )" + n + R"(","isOwner":)" + (i % 2 == 1 ? "true" : "false") +
         R"(,"isShared":false,"wellknownListName":")" + (i == 1 ? "defaultList" : "none") + R"(","id":"l)" + n + R"("})";
}

// What the program should print for listedList(i), compared byte for byte, so the key order here
// matters. The etag and isShared are dropped, and isOwner appears when it is true but is left out
// when false: list 2 reads id l2, displayName List 2, wellknownListName none.
std::string writtenList(int i) {
  const std::string n = std::to_string(i);
  return R"({"id":"l)" + n + R"(","displayName":"List )" + n + R"(",)" + (i % 2 == 1 ? R"("isOwner":true,)" : "") +
         R"("wellknownListName":")" + (i == 1 ? "defaultList" : "none") + R"("})";
}

// A task as Graph lists it: odd ones open with notes and a due date, even ones completed.
std::string listedTask(int i) {
  const std::string n = std::to_string(i);
  // The members both kinds of task share. The text ends in a comma, so the branch that follows
  // must go on with a member and close the object itself.
  const std::string common = R"({"@odata.etag":"W/\"t\"","title":"Task )" + n + R"(","id":"t)" + n +
                             R"(","createdDateTime":"2024-06-01T08:00:00Z","isReminderOn":false,"categories":[],)";
  if (i % 2 == 1) {
    return common +
           R"("importance":"normal","status":"notStarted","body":{"content":"","contentType":"text"},)"
           R"("dueDateTime":{"dateTime":"2024-06-10T17:00:00.0000000","timeZone":"UTC"},)"
           R"("lastModifiedDateTime":"2024-06-01T08:00:00Z"})";
  }
  return common +
         R"("importance":"high","status":"completed",)"
         R"("completedDateTime":{"dateTime":"2024-06-05T09:00:00.0000000","timeZone":"UTC"},)"
         R"("lastModifiedDateTime":"2024-06-05T09:00:00Z"})";
}

// What the program should print for listedTask(i). The id moves to the front, contentType comes
// before content, and the etag, isReminderOn and categories are gone. An empty body content is
// still printed, while a member Graph did not send, such as completedDateTime on task 1, is left
// out.
std::string writtenTask(int i) {
  const std::string n = std::to_string(i);
  if (i % 2 == 1) {
    return R"({"id":"t)" + n + R"(","title":"Task )" + n +
           R"(","status":"notStarted","importance":"normal","body":{"contentType":"text","content":""},)"
           R"("dueDateTime":{"dateTime":"2024-06-10T17:00:00.0000000","timeZone":"UTC"},)"
           R"("createdDateTime":"2024-06-01T08:00:00Z","lastModifiedDateTime":"2024-06-01T08:00:00Z"})";
  }
  return R"({"id":"t)" + n + R"(","title":"Task )" + n + R"(","status":"completed","importance":"high",)"
         R"("createdDateTime":"2024-06-01T08:00:00Z",)"
         R"("completedDateTime":{"dateTime":"2024-06-05T09:00:00.0000000","timeZone":"UTC"},)"
         R"("lastModifiedDateTime":"2024-06-05T09:00:00Z"})";
}

// Calls make with 1 to count, both included, so the numbers in names and ids start at 1 and
// items(150, listedList) ends with l150. A count of 0 gives an empty vector.
template <class Make>
std::vector<std::string> items(int count, Make make) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(make(i));
  return out;
}

// text followed by blanks up to width.
std::string pad(const std::string& text, std::size_t width) {
  // The sizes are unsigned, so subtracting without the test would wrap to a huge count when text
  // is wider than width. Such a text comes back whole, not cut: pad("ID", 4) adds two blanks,
  // pad("TITLE", 3) adds none.
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

// The task Graph returns for a create, with the fields it fills itself.
constexpr const char* kCreated =
    R"({"id":"new/t","title":"Buy milk","status":"notStarted","importance":"normal","isReminderOn":false,)"
    R"("createdDateTime":"2024-06-01T08:00:00Z","lastModifiedDateTime":"2024-06-01T08:00:00Z"})";
// kCreated as the program should print it: isReminderOn is dropped and the rest keeps its order.
// The slash in the id shows that output carries an id as it is, without the escaping that paths
// need.
constexpr const char* kCreatedWritten =
    R"({"id":"new/t","title":"Buy milk","status":"notStarted","importance":"normal",)"
    R"("createdDateTime":"2024-06-01T08:00:00Z","lastModifiedDateTime":"2024-06-01T08:00:00Z"})";

// GoogleTest builds a new fixture for each test, so queued answers, recorded requests and the
// signed-in home never carry over from one test to the next.
class TasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // More than the 100 items the program asks for at a time, so reading all the lists takes a
    // second page.
    graph_.collection("/me/todo/lists", items(150, listedList));
    // The path of list big also fits the general pattern below; ListFollowsEveryPage relies on
    // these 120 tasks being served for it instead of the general two.
    graph_.collection("/me/todo/lists/big/tasks", items(120, listedTask));
    graph_.collection("/me/todo/lists/.+/tasks", items(2, listedTask));
    // The answer is the same whatever was posted, so a create test learns nothing about its flags
    // from the output and has to look at the recorded request body.
    graph_.answer("POST", "/me/todo/lists/.+/tasks", Answer(201, kCreated));
    // A task ID of missing gives the 404 that GraphFailuresAreReported needs. Any other ID gets
    // task 2, the completed one, so the printed ID is t2 even when the command named another task.
    graph_.answer("PATCH", "/me/todo/lists/.+/tasks/.+", [](const httplib::Request& r) {
      if (r.path.ends_with("/missing")) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(200, listedTask(2));
    });
    graph_.answer("DELETE", "/me/todo/lists/.+/tasks/.+", Answer(204, ""));
    // The double has to be started before signIn, which puts its root address into the sandbox's
    // environment.
    graph_.start();
    signIn(sandbox_, graph_);
  }

  // Forgets earlier requests first, so that requests() and only() speak of this run alone. Answers
  // queued before the call stay in place, which is why tests can call queue and then run.
  RunResult run(const std::vector<std::string>& args) {
    graph_.clearRequests();
    return sandbox_.run(args);
  }

  // The one request of the last run.
  doubles::RecordedRequest only() {
    // The count is checked with EXPECT because GoogleTest's ASSERT macros return without a value
    // and so cannot be used in a function that returns one. With no request at all, an empty
    // record is returned instead of indexing an empty vector, and the caller's own checks then
    // fail too.
    const auto seen = graph_.requests();
    EXPECT_EQ(seen.size(), 1u);
    return seen.empty() ? doubles::RecordedRequest{} : seen[0];
  }

  // Declared before sandbox_, so it is destroyed after it and the address in the sandbox's
  // environment outlives the sandbox.
  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(TasksTest, ListsFollowsEveryPageWithALiteralDollar) {
  // Both names of the command group must behave alike.
  for (const char* group : {"tasks", "todo"}) {
    SCOPED_TRACE(group);
    const RunResult r = run({group, "lists"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Builds the whole expected array by hand, with commas between lists but not before the first,
    // so a list that is lost, repeated or out of order at the page boundary makes the comparison
    // fail.
    std::string want = "[";
    for (int i = 1; i <= 150; ++i) {
      if (i > 1) want += ',';
      want += writtenList(i);
    }
    EXPECT_EQ(r.out, want + "]\n");
    const auto seen = graph_.requests();
    // 150 lists at 100 a page make two requests, one for l1 to l100 and one for l101 to l150.
    // ASSERT stops here on another count, because the lines below index both requests.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    // The program builds this first address itself and must leave the dollar sign bare. The second
    // target mixes a bare $top with %24skip, so decoding or encoding the link again on the way
    // would change it and show up here.
    EXPECT_EQ(seen[0].target, "/v1.0/me/todo/lists?$top=100");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-e2e");
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
    EXPECT_EQ(seen[1].target, "/v1.0/me/todo/lists?$top=100&%24skip=100");  // the next link, unchanged
  }
}

TEST_F(TasksTest, ListsPrintsTextAndTableForms) {
  // One short answer without a next link stands in for the 150 lists, so the whole output can be
  // written out below.
  graph_.queue({Answer(200, "{\"value\":[" + listedList(1) + "," + listedList(2) + "]}")});
  RunResult r = run({"tasks", "lists", "-o", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A column is as wide as its widest cell plus two blanks: DISPLAYNAME has 11 characters, so List
  // 1 is followed by 7 blanks. The last column gets no trailing blanks. The table shows false for
  // list 2, where the JSON form leaves isOwner out.
  EXPECT_EQ(r.out,
            "ID  DISPLAYNAME  ISOWNER  WELLKNOWNLISTNA\n"
            "l1  List 1       true     defaultList\n"
            "l2  List 2       false    none\n");

  graph_.queue({Answer(200, "{\"value\":[" + listedList(1) + "," + listedList(2) + "]}")});
  // Extra words after lists are accepted and change nothing. The text form of a collection is one
  // JSON object per line, without brackets or commas.
  r = run({"tasks", "lists", "-o", "text", "ignored", "words"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, writtenList(1) + "\n" + writtenList(2) + "\n");
}

TEST_F(TasksTest, EmptyCollectionsPrintNullOrNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* want;
  };
  // An empty collection prints as null in the JSON form, not as an empty array. The text and table
  // forms print nothing at all, not even the table's headings.
  const Case cases[] = {
      {{"tasks", "lists"}, "null\n"},
      {{"tasks", "lists", "-o", "text"}, ""},
      {{"tasks", "lists", "-o", "table"}, ""},
      {{"tasks", "list", "--list", "l1"}, "null\n"},
      {{"tasks", "list", "--list", "l1", "-o", "text"}, ""},
      {{"tasks", "list", "--list", "l1", "-o", "table"}, ""},
  };
  for (const auto& c : cases) {
    // Names the subcommand and the last argument, which is the format where one is given: the
    // third case reads "lists table", the first just "lists lists".
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    graph_.queue({Answer(200, R"({"value":[]})")});
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    // The queued answer has no next link, so an empty page must end the reading after one request.
    EXPECT_EQ(graph_.requests().size(), 1u);
  }
}

TEST_F(TasksTest, ListAddressesTheListAsOnePathSegment) {
  struct Case {
    const char* list;
    const char* wantTarget;
  };
  // A slash or a blank in a list ID has to be escaped, or it would split the path or break the
  // request line: AQMk/a b becomes AQMk%2Fa%20b. The signs = + $ & : @ may stand in a path segment
  // as they are, and the program leaves them so.
  const Case cases[] = {
      {"l1", "/v1.0/me/todo/lists/l1/tasks?$top=100"},
      {"AQMk/a b", "/v1.0/me/todo/lists/AQMk%2Fa%20b/tasks?$top=100"},
      {"AQ=+$&:@", "/v1.0/me/todo/lists/AQ=+$&:@/tasks?$top=100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const RunResult r = run({"tasks", "list", "--list", c.list});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[" + writtenTask(1) + "," + writtenTask(2) + "]\n");
    const auto request = only();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, c.wantTarget);
  }
}

TEST_F(TasksTest, ListFollowsEveryPage) {
  // Uses the joined form --list=big, where the other tests of this command that name a list pass
  // the value as a separate argument.
  const RunResult r = run({"todo", "list", "--list=big", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Each task takes one line in the text form, so 120 line ends mean 120 tasks. The check on the
  // last line then shows that page two was printed after page one.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 120);
  EXPECT_TRUE(r.out.ends_with(writtenTask(120) + "\n"));
  const auto seen = graph_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/v1.0/me/todo/lists/big/tasks?$top=100");
  EXPECT_EQ(seen[1].target, "/v1.0/me/todo/lists/big/tasks?$top=100&%24skip=100");
}

TEST_F(TasksTest, ListPrintsTextAndTableForms) {
  RunResult r = run({"tasks", "list", "--list", "l1", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, writtenTask(1) + "\n" + writtenTask(2) + "\n");

  r = run({"tasks", "list", "--list", "l1", "-o", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  // In a table a nested object prints as its values inside &{ }, parted by a blank. A body of type
  // text with empty content therefore reads "&{text }", with the blank kept, and a missing member
  // reads <nil>.
  const std::string due = "&{2024-06-10T17:00:00.0000000 UTC}";
  const std::string completed = "&{2024-06-05T09:00:00.0000000 UTC}";
  // The widths follow from the longest cell plus two: a due date cell has 34 characters, giving
  // 36, and a creation time has 20, giving 22. A longer value in listedTask would mean new widths
  // here.
  EXPECT_EQ(r.out, pad("ID", 4) + pad("TITLE", 8) + pad("STATUS", 12) + pad("IMPORTANCE", 12) + pad("BODY", 10) +
                       pad("DUEDATETIME", 36) + pad("CREATEDDATETIME", 22) + pad("COMPLETEDDATETIME", 36) +
                       "LASTMODIFIEDDATETIME\n" +
                       pad("t1", 4) + pad("Task 1", 8) + pad("notStarted", 12) + pad("normal", 12) +
                       pad("&{text }", 10) + pad(due, 36) + pad("2024-06-01T08:00:00Z", 22) + pad("<nil>", 36) +
                       "2024-06-01T08:00:00Z\n" +
                       pad("t2", 4) + pad("Task 2", 8) + pad("completed", 12) + pad("high", 12) + pad("<nil>", 10) +
                       pad("<nil>", 36) + pad("2024-06-01T08:00:00Z", 22) + pad(completed, 36) +
                       "2024-06-05T09:00:00Z\n");
}

TEST_F(TasksTest, CreateSendsTheTitleAndOnlyWhatIsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    const char* wantBody;
  };
  // The content type matters only beside a body, and only the exact lower-case html selects HTML;
  // other spellings send Text. Empty --body and --due values are treated as if the flags were
  // absent, so no empty members go out.
  const Case cases[] = {
      {"title alone", {"--title", "Buy milk"}, R"({"title":"Buy milk"})"},
      {"a due date goes out in UTC, without a body", {"--title", "T", "--due", "2024-06-10T17:00:00"},
       R"({"title":"T","dueDateTime":{"dateTime":"2024-06-10T17:00:00","timeZone":"UTC"}})"},
      {"a body in text by default", {"--title", "T", "--body", "two\nlines"},
       R"({"title":"T","body":{"contentType":"Text","content":"two\nlines"}})"},
      {"html selects HTML", {"--title", "T", "--body", "<b>B</b>", "--content-type", "html"},
       R"({"title":"T","body":{"contentType":"HTML","content":"<b>B</b>"}})"},
      {"upper-case HTML sends Text", {"--title", "T", "--body", "B", "--content-type", "HTML"},
       R"({"title":"T","body":{"contentType":"Text","content":"B"}})"},
      {"mixed case sends Text", {"--title", "T", "--body", "B", "--content-type", "Html"},
       R"({"title":"T","body":{"contentType":"Text","content":"B"}})"},
      {"a content type without a body sends no body", {"--title", "T", "--content-type", "html"}, R"({"title":"T"})"},
      {"empty body and due are not given", {"--title", "T", "--body", "", "--due", ""}, R"({"title":"T"})"},
      {"everything",
       {"--due", "2024-06-10T17:00:00", "--content-type", "html", "--body", "<p>2 l</p>", "--title", "Buy milk"},
       R"({"title":"Buy milk","body":{"contentType":"HTML","content":"<p>2 l</p>"},)"
       R"("dueDateTime":{"dateTime":"2024-06-10T17:00:00","timeZone":"UTC"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"tasks", "create", "--list", "l1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kCreatedWritten) + "\n");
    const auto request = only();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/v1.0/me/todo/lists/l1/tasks");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Compared as parsed values, so spacing and the way characters are escaped do not matter,
    // unlike the printed output above. The raw body is shown when the check fails.
    EXPECT_EQ(parsed(request.body), parsed(c.wantBody)) << request.body;
  }
}

TEST_F(TasksTest, CreateEscapesTheListAndPrintsText) {
  const RunResult r = run({"todo", "create", "--list", "AQMk/a b", "--title", "Buy milk", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // A single record in the text form prints one "Name: value" line per field and shows absent
  // fields as <nil>, whereas a collection in the same form prints JSON lines.
  EXPECT_EQ(r.out,
            "ID: new/t\nTitle: Buy milk\nStatus: notStarted\nImportance: normal\nBody: <nil>\nDueDateTime: <nil>\n"
            "CreatedDateTime: 2024-06-01T08:00:00Z\nCompletedDateTime: <nil>\n"
            "LastModifiedDateTime: 2024-06-01T08:00:00Z\n");
  EXPECT_EQ(only().target, "/v1.0/me/todo/lists/AQMk%2Fa%20b/tasks");
}

TEST_F(TasksTest, CompleteSendsOnlyTheStatus) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* wantTarget;
    std::string wantOut;
  };
  const std::string text =
      "ID: t2\nTitle: Task 2\nStatus: completed\nImportance: high\nBody: <nil>\nDueDateTime: <nil>\n"
      "CreatedDateTime: 2024-06-01T08:00:00Z\nCompletedDateTime: &{2024-06-05T09:00:00.0000000 UTC}\n"
      "LastModifiedDateTime: 2024-06-05T09:00:00Z\n";
  // The list ID and the task ID are escaped separately, so L/1 and T 2 give L%2F1 and T%202 with
  // the slashes of the path itself untouched. A table of a single task shares the expected text of
  // the text form.
  const Case cases[] = {
      {"json", {"tasks", "complete", "t2", "--list", "l1"}, "/v1.0/me/todo/lists/l1/tasks/t2", writtenTask(2) + "\n"},
      {"both IDs escaped", {"todo", "complete", "--list", "L/1", "T 2"}, "/v1.0/me/todo/lists/L%2F1/tasks/T%202",
       writtenTask(2) + "\n"},
      {"text", {"tasks", "complete", "t2", "--list", "l1", "-o", "text"}, "/v1.0/me/todo/lists/l1/tasks/t2", text},
      {"table of one task prints as text", {"tasks", "complete", "t2", "--list", "l1", "-o", "table"},
       "/v1.0/me/todo/lists/l1/tasks/t2", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    const auto request = only();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.target, c.wantTarget);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // A PATCH changes the members it names, so sending the status alone leaves the title, body and
    // dates of the task as they are.
    EXPECT_EQ(request.body, R"({"status":"completed"})");
  }
}

TEST_F(TasksTest, DeletePrintsTheTaskIDAsGiven) {
  RunResult r = run({"tasks", "delete", "T 2/x", "--list", "L/1"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Graph answers a delete with 204 and no body, so this output is made from the command's own
  // argument. The ID appears as typed, while the path below carries it escaped as T%202%2Fx.
  EXPECT_EQ(r.out, "{\"status\":\"deleted\",\"task_id\":\"T 2/x\"}\n");
  const auto request = only();
  EXPECT_EQ(request.method, "DELETE");
  EXPECT_EQ(request.target, "/v1.0/me/todo/lists/L%2F1/tasks/T%202%2Fx");
  EXPECT_EQ(request.body, "");
  EXPECT_FALSE(request.hasHeader("Content-Type"));

  // A map prints one "key: value" line per member in the text form, and the table form falls back to it.
  for (const char* format : {"text", "table"}) {
    SCOPED_TRACE(format);
    r = run({"todo", "delete", "t1", "--list", "l1", "-o", format});
    ASSERT_EQ(r.status, 0) << r.err;
    // Either order of the two lines passes; the JSON form above is held to one order.
    EXPECT_TRUE(r.out == "status: deleted\ntask_id: t1\n" || r.out == "task_id: t1\nstatus: deleted\n") << r.out;
  }
}

TEST_F(TasksTest, RefusalsComeBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  // A flag that is absent and a flag given an empty value are refused with different messages: the
  // first names the flags not set, together if there are several, the second says which value is
  // required. No case combines a missing flag with a wrong number of arguments, so the table does
  // not settle which of those is reported first.
  const Case cases[] = {
      {"list without --list", {"tasks", "list"}, "required flag(s) \"list\" not set"},
      {"list with an empty --list", {"tasks", "list", "--list", ""}, "list ID is required"},
      {"list with --list=", {"tasks", "list", "--list="}, "list ID is required"},
      {"create without --list and --title", {"tasks", "create", "--body", "B"},
       "required flag(s) \"list\", \"title\" not set"},
      {"create without --title", {"tasks", "create", "--list", "l1"}, "required flag(s) \"title\" not set"},
      {"create without --list", {"tasks", "create", "--title", "T"}, "required flag(s) \"list\" not set"},
      {"create with an empty list", {"tasks", "create", "--list", "", "--title", "T"}, "list ID is required"},
      {"create with an empty title", {"tasks", "create", "--list", "l1", "--title", ""}, "--title is required"},
      {"create with both empty: the list first", {"tasks", "create", "--list", "", "--title", ""},
       "list ID is required"},
      {"complete without --list", {"tasks", "complete", "t1"}, "required flag(s) \"list\" not set"},
      {"complete with an empty task", {"tasks", "complete", "", "--list", "l1"}, "list ID and task ID are required"},
      {"complete with an empty list", {"tasks", "complete", "t1", "--list", ""}, "list ID and task ID are required"},
      {"complete without a task", {"tasks", "complete", "--list", "l1"}, "accepts 1 arg(s), received 0"},
      {"complete with two tasks", {"tasks", "complete", "a", "b", "--list", "l1"}, "accepts 1 arg(s), received 2"},
      {"delete without --list", {"tasks", "delete", "t1"}, "required flag(s) \"list\" not set"},
      {"delete with an empty task", {"tasks", "delete", "", "--list", "l1"}, "list ID and task ID are required"},
      {"delete with an empty list", {"tasks", "delete", "t1", "--list", ""}, "list ID and task ID are required"},
      {"delete without a task", {"tasks", "delete", "--list", "l1"}, "accepts 1 arg(s), received 0"},
      {"delete with two tasks", {"tasks", "delete", "a", "b", "--list", "l1"}, "accepts 1 arg(s), received 2"},
      {"lists takes no flags of its own", {"tasks", "lists", "--top", "5"}, "unknown flag: --top"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_TRUE(graph_.requests().empty());
  }
}

TEST_F(TasksTest, RequiredFlagsAreCheckedBeforeTheAccountAndTheAccountBeforeTheValues) {
  TempHome nobody;
  // The copied environment still points at the double, so a request sent by mistake would be
  // recorded there and caught by the last check.
  nobody.env = sandbox_.env;
  nobody.writeConfig("{}");
  // The runs below go through nobody.run and not the fixture's run, which would clear the requests
  // itself. They are cleared once here, so the check after the loop covers all the cases together.
  graph_.clearRequests();
  struct Case {
    std::vector<std::string> args;
    std::string wantError;
  };
  // The first case lacks both flags and account, and the flags are reported. The next three set
  // their required flags to empty values, and the missing account is reported before those values
  // are looked at.
  const Case cases[] = {
      {{"tasks", "create"}, "required flag(s) \"list\", \"title\" not set"},
      {{"tasks", "list", "--list", ""}, "no active account \u2014 run: velmora auth login"},
      {{"tasks", "create", "--list", "", "--title", ""}, "no active account \u2014 run: velmora auth login"},
      {{"tasks", "delete", "", "--list", ""}, "no active account \u2014 run: velmora auth login"},
      {{"tasks", "lists"}, "no active account \u2014 run: velmora auth login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const RunResult r = nobody.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), c.wantError);
  }
  EXPECT_TRUE(graph_.requests().empty());
}

TEST_F(TasksTest, GraphFailuresAreReported) {
  // The ID missing triggers the 404 set up for PATCH. The message must carry the status and
  // Graph's error body unaltered.
  const RunResult r = run({"tasks", "complete", "missing", "--list", "l1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})");
}

TEST_F(TasksTest, TheGroupAlonePrintsItsHelp) {
  const RunResult r = run({"todo"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Help asked for by naming the group alone counts as success: it goes to standard output with
  // status 0 and sends no request.
  EXPECT_TRUE(r.out.starts_with("List and manage Microsoft To Do tasks\n")) << r.out;
  EXPECT_NE(r.out.find("  tasks, todo\n"), std::string::npos) << r.out;
  EXPECT_TRUE(graph_.requests().empty());
}

}  // namespace
}  // namespace velmora::e2e
