// `folders list` and `folders create`, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// One folder as the double serves it; folder(3) has 3 unread and 6 total items. It carries
// isHidden, which writtenFolder leaves out, so the list test also shows that this key does not
// reach the output.
std::string folder(int i) {
  const std::string n = std::to_string(i);
  return R"({"id":"f)" + n + R"(","displayName":"Folder )" + n +
         R"(","parentFolderId":"root","childFolderCount":0,)"
         R"("unreadItemCount":)" +
         n + R"(,"totalItemCount":)" + std::to_string(i * 2) + R"(,"isHidden":false})";
}

// What the command must print for folder(i). The list test compares bytes, so the order of the
// keys here matters as much as their values.
std::string writtenFolder(int i) {
  const std::string n = std::to_string(i);
  return R"({"id":"f)" + n + R"(","displayName":"Folder )" + n +
         R"(","parentFolderId":"root","childFolderCount":0,)"
         R"("unreadItemCount":)" +
         n + R"(,"totalItemCount":)" + std::to_string(i * 2) + "}";
}

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> folders;
    // The command asks for pages of 100, so 130 folders make one full page and one of 30, enough
    // to need a next link.
    for (int i = 1; i <= 130; ++i) folders.push_back(folder(i));
    graph_.collection("/me/mailFolders", folders);
    // The answer takes displayName from the request body, so a name altered on its way out would
    // also show up altered in the command's output.
    graph_.answer("POST", "/me/mailFolders", [](const httplib::Request& r) {
      const json::Value body = parsed(r.body);
      const std::string name = body.as<json::Object>().at("displayName").as<std::string>();
      return Answer(201, json::toJson(json::Object{{"id", "new-id"},
                                                   {"displayName", name},
                                                   {"childFolderCount", 0},
                                                   {"unreadItemCount", 0},
                                                   {"totalItemCount", 0}}));
    });
    graph_.start();
    signIn(sandbox_, graph_);
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(FoldersTest, ListWalksEveryPageInGraphsOrder) {
  // The short form f must behave like folders, and words after list are ignored, not refused.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"folders", "list"}, {"f", "list"}, {"folders", "list", "extra", "words"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    // The double keeps its record of requests from one run to the next; without clearing it, the
    // count of two below would fail on the second round.
    graph_.clearRequests();
    const RunResult r = sandbox_.run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The expected text is joined by hand, not written by the JSON writer, so the check also
    // covers the compact form, the order of the folders and the single line feed at the end.
    std::string want = "[";
    for (int i = 1; i <= 130; ++i) {
      if (i > 1) want += ',';
      want += writtenFolder(i);
    }
    EXPECT_EQ(r.out, want + "]\n");
    const auto seen = graph_.requests();
    // This has to be an ASSERT, because the lines after it index seen[0] and seen[1].
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "GET");
    // %24 is the percent-encoded dollar sign of $top.
    EXPECT_EQ(seen[0].target, "/v1.0/me/mailFolders?%24top=100");
    // The next link is requested exactly as the first page gave it.
    EXPECT_EQ(seen[1].target, "/v1.0/me/mailFolders?%24top=100&%24skip=100");
  }
}

TEST_F(FoldersTest, AFolderWithoutParentHasNoParentKey) {
  // The fixture's double already serves 130 folders from SetUp, so this test signs a second home
  // in to a double of its own with a single folder.
  doubles::GraphDouble graph;
  graph.collection("/me/mailFolders", {R"({"id":"top","displayName":"Inbox","childFolderCount":2,)"
                                       R"("unreadItemCount":1,"totalItemCount":3})"});
  graph.start();
  TempHome sb;
  signIn(sb, graph);
  RunResult r = sb.run({"folders", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"([{"id":"top","displayName":"Inbox","childFolderCount":2,"unreadItemCount":1,"totalItemCount":3}])"
                   "\n");
  r = sb.run({"folders", "list", "-o", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The table keeps the PARENTFOLDERID column and leaves its cell blank, whereas the JSON above
  // drops the key. Columns are as wide as their widest cell plus two spaces, and the last one is
  // not padded.
  EXPECT_EQ(r.out,
            "ID   DISPLAYNAME  PARENTFOLDERID  CHILDFOLDERCOUNT  UNREADITEMCOUNT  TOTALITEMCOUNT\n"
            "top  Inbox                        2                 1                3\n");
}

TEST_F(FoldersTest, CreateSendsTheNameUnchanged) {
  // The names hold what quoting or escaping could damage: spaces, a slash, a letter outside ASCII
  // and double quotes that JSON must escape. Each travels as one argument, with no shell in
  // between.
  for (const std::string name : {"Projects", "Q3 / 2024 reports", "Caf\u00e9 \"notes\""}) {
    SCOPED_TRACE(name);
    graph_.clearRequests();
    const RunResult r = sandbox_.run({"folders", "create", name});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(canonical(r.out), canonical(json::toJson(json::Object{{"id", "new-id"},
                                                                    {"displayName", name},
                                                                    {"childFolderCount", 0},
                                                                    {"unreadItemCount", 0},
                                                                    {"totalItemCount", 0}})));
    const auto seen = graph_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1.0/me/mailFolders");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(canonical(seen[0].body), canonical(json::toJson(json::Object{{"displayName", name}})));
  }
}

TEST_F(FoldersTest, CreateRefusalsSendNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* wantError;
  };
  // The empty name counts as one argument, so it passes the count check and is refused for its
  // content; the other two fail on the count, 0 or 2 against 1.
  const Case cases[] = {
      {"empty name", {"folders", "create", ""}, "folder name is required"},
      {"no name", {"folders", "create"}, "accepts 1 arg(s), received 0"},
      {"two names", {"f", "create", "a", "b"}, "accepts 1 arg(s), received 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = sandbox_.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    // An empty record shows that the refusal came before any request, not from an answer of the
    // double.
    EXPECT_TRUE(graph_.requests().empty());
  }
}

TEST_F(FoldersTest, GraphRefusalsArePrintedUnchanged) {
  // A queued answer is used ahead of the one registered in SetUp, so this create meets the 409
  // instead of the usual 201.
  graph_.queue({doubles::graphError(409, "ErrorFolderExists", "A folder with the specified name already exists.")});
  const RunResult r = sandbox_.run({"folders", "create", "Projects"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // The error text is the status followed by the body of the answer as it came, not only the
  // message inside it.
  EXPECT_EQ(
      errorMessage(r),
      R"(graph api error 409: {"error":{"code":"ErrorFolderExists","message":"A folder with the specified name already exists."}})");
}

}  // namespace
}  // namespace velmora::e2e
