// Every command that puts a user-given ID or name into a Graph path, given an
// empty ID, "." or "..": refused before any request reaches Graph, so that no
// path climbs to the collection or the user above it. IDs that merely hold
// dots or escapes travel as one segment, exactly as written.

#include <string>
#include <vector>

#include "e2e/mail_session.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

class PathSegmentsTest : public MailSession {
 protected:
  void SetUp() override {
    // Whatever reaches the double succeeds, so a request that slipped through
    // would show as a success as well as in the recorded requests.
    for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) graph_.answer(method, ".*", Answer(200, "{}"));
    startSession();
  }
};

// args with every "{}" replaced by value.
std::vector<std::string> filled(const std::vector<std::string>& args, const std::string& value) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(a == "{}" ? value : a);
  return out;
}

TEST_F(PathSegmentsTest, EmptyAndDotIDsAreRefusedBeforeAnyRequest) {
  struct Command {
    std::vector<std::string> args;  // "{}" stands for the ID or name
    std::string what;               // how the refusal names it
    std::string whenEmpty;          // the refusal of an empty value; "" when empty is a valid choice
  };
  const std::string messageEmpty = "message ID is required";
  const Command commands[] = {
      {{"mail", "get", "{}"}, "message ID", messageEmpty},
      {{"mail", "delete", "{}"}, "message ID", messageEmpty},
      {{"mail", "send-draft", "{}"}, "message ID", messageEmpty},
      {{"mail", "move", "{}", "--to", "archive"}, "message ID", messageEmpty},
      {{"mail", "read", "{}"}, "message ID", messageEmpty},
      {{"mail", "read", "{}", "--unread"}, "message ID", messageEmpty},
      {{"mail", "categorize", "{}", "--add", "Red"}, "message ID", messageEmpty},
      {{"mail", "reply", "{}", "--body", "ok", "--send"}, "message ID", messageEmpty},
      {{"mail", "reply", "{}", "--all"}, "message ID", messageEmpty},
      {{"mail", "forward", "{}", "--to", "bo@example.com", "--send"}, "message ID", messageEmpty},
      {{"mail", "attachments", "list", "{}"}, "message ID", messageEmpty},
      {{"mail", "attachments", "download", "{}", "--dir", "out"}, "message ID", messageEmpty},
      {{"mail", "attachments", "download", "{}", "--attachment", "a1", "--dir", "out"}, "message ID", messageEmpty},
      // An empty --attachment downloads them all, an empty --folder is the default folder.
      {{"mail", "attachments", "download", "M1", "--attachment", "{}", "--dir", "out"}, "attachment ID", ""},
      {{"mail", "list", "--folder", "{}"}, "folder", ""},
      {{"mail", "delta", "--folder", "{}"}, "folder", ""},
      {{"mail", "watch", "--folder", "{}", "--interval", "1s"}, "folder", ""},
      {{"mail", "bulk", "delete", "--folder", "{}"}, "folder", ""},
      {{"mail", "bulk", "move", "--folder", "{}", "--to", "archive"}, "folder", ""},
      {{"calendar", "get", "{}"}, "event ID", "event ID is required"},
      {{"calendar", "delete", "{}"}, "event ID", "event ID is required"},
      {{"calendar", "update", "{}", "--subject", "New"}, "event ID", "event ID is required"},
      {{"calendar", "accept", "{}"}, "event ID", "event ID is required"},
      {{"calendar", "decline", "{}", "--comment", "no"}, "event ID", "event ID is required"},
      {{"calendar", "tentative", "{}"}, "event ID", "event ID is required"},
      {{"contacts", "get", "{}"}, "contact ID", "contact ID is required"},
      {{"contacts", "update", "{}", "--given-name", "Ann"}, "contact ID", "contact ID is required"},
      {{"contacts", "delete", "{}"}, "contact ID", "contact ID is required"},
      {{"tasks", "list", "--list", "{}"}, "list ID", "list ID is required"},
      {{"tasks", "create", "--list", "{}", "--title", "T"}, "list ID", "list ID is required"},
      {{"tasks", "complete", "t1", "--list", "{}"}, "list ID", "list ID and task ID are required"},
      {{"tasks", "complete", "{}", "--list", "L"}, "task ID", "list ID and task ID are required"},
      {{"tasks", "delete", "t1", "--list", "{}"}, "list ID", "list ID and task ID are required"},
      {{"tasks", "delete", "{}", "--list", "L"}, "task ID", "list ID and task ID are required"},
  };
  for (const Command& c : commands) {
    for (const std::string value : {"", ".", ".."}) {
      if (value.empty() && c.whenEmpty.empty()) continue;
      const std::vector<std::string> args = filled(c.args, value);
      std::string line;
      for (const std::string& a : args) line += (line.empty() ? "" : " ") + (a.empty() ? "''" : a);
      SCOPED_TRACE(line);
      const RunResult r = runVia("", work_, args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(errorMessage(r), value.empty() ? c.whenEmpty : "invalid " + c.what + " \"" + value + "\"");
      for (const auto& seen : taken()) ADD_FAILURE() << "sent " << seen.method << " " << seen.target;
    }
  }
}

TEST_F(PathSegmentsTest, IDsWithDotsOrEscapesTravelAsOneSegmentAsWritten) {
  struct Case {
    std::vector<std::string> args;
    std::string wantMethod;
    std::string wantTarget;  // raw, as the double received it
  };
  const Case cases[] = {
      {{"mail", "delete", "..."}, "DELETE", "/v1.0/me/messages/..."},
      {{"mail", "delete", ".x."}, "DELETE", "/v1.0/me/messages/.x."},
      {{"mail", "delete", "%2E%2E"}, "DELETE", "/v1.0/me/messages/%252E%252E"},
      {{"mail", "delete", "../x"}, "DELETE", "/v1.0/me/messages/..%2Fx"},
      {{"mail", "get", "./"}, "GET", "/v1.0/me/messages/.%2F"},
      {{"calendar", "delete", "..."}, "DELETE", "/v1.0/me/events/..."},
      {{"contacts", "delete", "..."}, "DELETE", "/v1.0/me/contacts/..."},
      {{"tasks", "delete", "...", "--list", ".L"}, "DELETE", "/v1.0/me/todo/lists/.L/tasks/..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantTarget);
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.wantMethod);
    EXPECT_EQ(seen[0].target, c.wantTarget);
  }
}

TEST_F(PathSegmentsTest, AListingThatNamesADotMessageSendsNoBatch) {
  for (const std::string id : {"", ".", ".."}) {
    SCOPED_TRACE("\"" + id + "\"");
    graph_.queue({Answer(200, R"({"value":[{"id":"m1"},{"id":")" + id + R"("},{"id":"m3"}]})")});
    const RunResult r = run({"mail", "bulk", "delete"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), id.empty() ? "message ID is required" : "invalid message ID \"" + id + "\"");
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u) << "only the listing";
    EXPECT_EQ(seen[0].path, "/v1.0/me/messages");
  }
}

}  // namespace
}  // namespace velmora::e2e
