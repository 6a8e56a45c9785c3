// `mail delete|move|read|categorize`: one message changed by its ID, against the Graph double.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// The categories each message has in the double's mailbox, as JSON arrays.
const std::map<std::string, std::string> kCategories{
    {"rb", R"(["Red","Blue"])"},
    {"none", "[]"},
    {"only", R"(["Work"])"},
    {"dups", R"(["Red","red","Blue","RED","blue"])"},
};

// Runs commands in a sandbox home against canned answers: GET serves kCategories, PATCH echoes the
// update, POST and DELETE give fixed replies. GoogleTest builds a new fixture for each test, so
// nothing in it carries over between tests; within a test, each case calls clearRequests() before
// its command runs.
class MailActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.answer("GET", "/me/messages/.+", [](const httplib::Request& r) {
      // Takes the last path segment as the ID, so "/v1.0/me/messages/rb" gives "rb". An ID with a
      // slash would be cut short, so the GET and PATCH cases use plain IDs.
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      const auto it = kCategories.find(id);
      if (it == kCategories.end()) return doubles::graphError(404, "ErrorItemNotFound", "not found");
      return Answer(200, R"({"id":")" + id + R"(","subject":"S","categories":)" + it->second + "}");
    });
    // An update answers with the message as Graph would: the body's fields applied.
    graph_.answer("PATCH", "/me/messages/.+", [](const httplib::Request& r) {
      // Starts from the request body, so the answer holds isRead or categories just when the
      // update sent it, and the printed result reflects what was sent.
      json::Object message = parsed(r.body).as<json::Object>();
      message["id"] = r.path.substr(r.path.rfind('/') + 1);
      message["subject"] = "S";
      return Answer(200, json::toJson(message));
    });
    // The new ID and folder differ from what the command was given, so the expected output can
    // come from this answer alone.
    graph_.answer("POST", "/me/messages/.+/move",
                  Answer(201, R"({"id":"moved-id","subject":"S","parentFolderId":"archive-id"})"));
    // With no body in the answer, the message_id that delete prints has to come from the argument.
    graph_.answer("DELETE", "/me/messages/.+", Answer(204, ""));
    graph_.start();
    signIn(sandbox_, graph_);
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

// The ID is percent-encoded in the URL but printed unchanged: "a/b c" is sent as a%2Fb%20c, so its
// slash can't split the path, while "AAMk==" keeps its equals signs.
TEST_F(MailActionsTest, DeletePrintsTheIDAsTyped) {
  struct Case {
    std::vector<std::string> args;
    std::string wantTarget;
    std::string wantOut;
  };
  const Case cases[] = {
      {{"mail", "delete", "AAMk=="},
       "/v1.0/me/messages/AAMk==",
       "{\"message_id\":\"AAMk==\",\"status\":\"deleted\"}\n"},
      {{"m", "delete", "a/b c", "-o", "text"}, "/v1.0/me/messages/a%2Fb%20c", "message_id: a/b c\nstatus: deleted\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantTarget);
    graph_.clearRequests();
    const RunResult r = sandbox_.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "DELETE");
    EXPECT_EQ(seen[0].target, c.wantTarget);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].hasHeader("Content-Type"));
  }
}

// One request per command, with the printed message taken from the answer. Fields the answer lacks
// print as defaults: bodyPreview "" and hasAttachments false in each case, and isRead false after
// a move.
TEST_F(MailActionsTest, ReadAndMoveSendTheirBodies) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantMethod;
    std::string wantTarget;
    std::string wantBody;
    std::string wantOut;
  };
  const Case cases[] = {
      {"read",
       {"mail", "read", "rb"},
       "PATCH",
       "/v1.0/me/messages/rb",
       R"({"isRead":true})",
       R"({"id":"rb","subject":"S","bodyPreview":"","isRead":true,"hasAttachments":false})"},
      {"read --unread",
       {"mail", "read", "rb", "--unread"},
       "PATCH",
       "/v1.0/me/messages/rb",
       R"({"isRead":false})",
       R"({"id":"rb","subject":"S","bodyPreview":"","isRead":false,"hasAttachments":false})"},
      {"move",
       {"mail", "move", "x/y", "--to", "archive"},
       "POST",
       "/v1.0/me/messages/x%2Fy/move",
       R"({"destinationId":"archive"})",
       R"({"id":"moved-id","subject":"S","bodyPreview":"","isRead":false,"hasAttachments":false,"parentFolderId":"archive-id"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = sandbox_.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut + "\n");
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.wantMethod);
    EXPECT_EQ(seen[0].target, c.wantTarget);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    // The body is compared in canonical form on both sides, while the output above must match to
    // the byte.
    EXPECT_EQ(canonical(seen[0].body), canonical(c.wantBody));
  }
}

// The PATCH carries the whole resulting list, not a change to it, so the stored list must be read
// first. Names match without regard to case and the first spelling stays: Red, red, Blue, RED,
// blue becomes Red, Blue. Adding red to Red, Blue changes nothing, and Green goes last. A name
// both added and removed ends up removed.
TEST_F(MailActionsTest, CategorizeReadsThenWritesTheMergedList) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string id;
    std::string wantCategories;
  };
  const Case cases[] = {
      {"add in another case and a new one", {"--add", "red", "--add", "Green"}, "rb", R"(["Red","Blue","Green"])"},
      {"remove in upper case", {"--remove", "RED"}, "rb", R"(["Blue"])"},
      {"add and remove the same", {"--add", "Work", "--remove", "work"}, "none", "[]"},
      {"remove the only category", {"--remove", "work"}, "only", "[]"},
      {"neither flag collapses duplicates", {}, "dups", R"(["Red","Blue"])"},
      {"a comma stays inside one value", {"--add", "a,b"}, "none", R"(["a,b"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    std::vector<std::string> args{"mail", "categorize", c.id};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = sandbox_.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto seen = graph_.requests();
    // The write is expected even with neither flag, where it stores the collapsed list.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/v1.0/me/messages/" + c.id);
    EXPECT_EQ(seen[1].method, "PATCH");
    EXPECT_EQ(seen[1].target, "/v1.0/me/messages/" + c.id);
    // Exact text: an emptied list must travel as [], never null.
    EXPECT_EQ(seen[1].body, R"({"categories":)" + c.wantCategories + "}");
    // An empty list is sent as [] but left out of the printed message, so the "categories" key is
    // expected just when something remains.
    const std::string printedCategories = c.wantCategories == "[]" ? "" : R"(,"categories":)" + c.wantCategories;
    EXPECT_EQ(r.out, R"({"id":")" + c.id + R"(","subject":"S","bodyPreview":"","isRead":false,"hasAttachments":false)" +
                         printedCategories + "}\n");
  }
}

// Mistakes in the arguments stop the command before any request, so those cases expect 0.
// Categorizing "gone" expects 1: the GET fails with 404 and no PATCH follows.
TEST_F(MailActionsTest, RefusalsAndFailedReadsChangeNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
    std::size_t wantRequests;
  };
  const Case cases[] = {
      {"categorize of a missing message",
       {"mail", "categorize", "gone", "--add", "X"},
       R"(graph api error 404: {"error":{"code":"ErrorItemNotFound","message":"not found"}})",
       1},
      {"move without --to", {"mail", "move", "rb"}, "required flag(s) \"to\" not set", 0},
      {"delete without an ID", {"mail", "delete"}, "accepts 1 arg(s), received 0", 0},
      {"read with two IDs", {"mail", "read", "a", "b"}, "accepts 1 arg(s), received 2", 0},
      {"move with two IDs", {"mail", "move", "a", "b", "--to", "inbox"}, "accepts 1 arg(s), received 2", 0},
      {"categorize without an ID", {"mail", "categorize", "--add", "X"}, "accepts 1 arg(s), received 0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = sandbox_.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    const auto seen = graph_.requests();
    EXPECT_EQ(seen.size(), c.wantRequests);
    // Also passes with no requests; after a failed read it shows that no write followed.
    for (const auto& request : seen) EXPECT_EQ(request.method, "GET");
  }
}

}  // namespace
}  // namespace velmora::e2e
