// `mail delta`, run as a user would against the Graph double.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::DeltaPage;

// Runs the command against scripted Graph answers and checks its output, exit status and the
// requests the double logged. SetUp gives each situation a folder of its own, starts the double,
// signs in and empties the log, and the tests then pick a folder or pass a token. One table holds
// runs that succeed, a second those that fail, and the last test breaks a synchronisation at its
// second page. Expected output is compared byte for byte, so field order and null against an empty
// list both matter.
const std::string kInboxDelta = "/v1.0/me/mailFolders/inbox/messages/delta";

// A message entry as Graph sends it, and how velmora writes it.
std::string entry(const std::string& id) { return R"({"id":")" + id + R"(","subject":"About )" + id + R"("})"; }
// entry() sends just an ID and a subject; the fields it leaves out are expected as an empty string
// or false, in this order.
std::string written(const std::string& id) {
  return R"({"id":")" + id + R"(","subject":"About )" + id + R"(","bodyPreview":"","isRead":false,"hasAttachments":false})";
}
std::string removal(const std::string& id) { return R"({"id":")" + id + R"(","@removed":{"reason":"deleted"}})"; }

// Each test gets its own double and home directory. Within one test the runs share both, so the
// sign-in made in SetUp serves every run and the request log grows until it is cleared.
class MailDeltaTest : public ::testing::Test {
 protected:
  // The last delta() pattern also matches the folders named before it, yet the tests expect those
  // to give their own answers. Each page pairs its entries with a delta link, where "" stands for
  // none.
  void SetUp() override {
    graph_.delta("/me/mailFolders/inbox/messages/delta",
                 {{{entry("m1"), entry("m2")}, "/me/mailFolders/inbox/messages/delta?%24deltatoken=next"}});
    // Messages and removals are spread over three pages, so a listing that kept just one page
    // would show. The second page carries a link too, "/early", which must lose to "/last".
    graph_.delta("/me/mailFolders/three/messages/delta",
                 {{{entry("a1"), removal("r1")}, ""}, {{entry("a2")}, "/early"},
                  {{removal("r2"), entry("a3")}, "/last"}});
    // A page without entries still hands out a new link, so the token moves on although nothing
    // changed.
    graph_.delta("/me/mailFolders/quiet/messages/delta", {{{}, "/quiet-next"}});
    graph_.delta("/me/mailFolders/gone/messages/delta", {{{removal("x1"), removal("x2")}, "/g"}});
    graph_.delta("/me/mailFolders/nolink/messages/delta", {{{entry("n1")}, ""}});
    // Entries at the edges of what tells a removal: a null entry, a removal
    // without a reason or an ID, a null "@removed", an ID named twice, quotes.
    graph_.delta("/me/mailFolders/odd/messages/delta",
                 {{{"null", R"({"id":"r\"1","@removed":{}})", R"({"id":"m3","@removed":null,"subject":"S"})",
                    R"({"@removed":{"reason":"deleted"}})", R"({"id":"old","id":"r4","@removed":{"reason":"changed"}})"},
                   "/odd"}});
    // This answers with an error status instead of pages, to show that a rejected synchronisation
    // ends after a single request.
    graph_.answer("GET", "/me/mailFolders/expired/messages/delta",
                  doubles::graphError(410, "SyncStateNotFound", "The sync state is no longer valid."));
    // Any other folder; the double sees the path decoded.
    graph_.delta("/me/mailFolders/.+/messages/delta", {{{entry("s1")}, "/s"}});
    graph_.start();
    // The token is the whole absolute link, not just its query. root() already ends in /v1.0,
    // which is why the target expected for this link starts with that segment.
    link_ = graph_.root() + "/me/mailFolders/inbox/messages/delta?%24deltatoken=next";
    signIn(sandbox_, graph_);
    // Drops whatever signing in may have logged. The test of the failing later page counts
    // requests without clearing first, so it depends on this.
    graph_.clearRequests();
  }

  RunResult run(const std::vector<std::string>& args) { return sandbox_.run(args); }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
  std::string link_;
};

TEST_F(MailDeltaTest, PrintsMessagesRemovalsAndTheNextToken) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> wantTargets;
    // "SAME" stands for the output expected of the case before, so such a case can't come first or
    // be moved freely.
    std::string wantOut;
  };
  const std::string root = graph_.root();
  const std::string threeDelta = "/v1.0/me/mailFolders/three/messages/delta";
  // The "odd" folder covers the finest rules. A null entry becomes a message with empty fields,
  // and "@removed" set to null leaves m3 a message, while an empty "@removed" object makes a
  // removal. A removal without an ID is listed as "", and of the two IDs "old" and "r4" in one
  // entry the later wins. Lists with no members print as null in JSON but as [] in text.
  const Case cases[] = {
      {"a folder by its well-known name",
       {"mail", "delta", "--folder", "inbox"},
       {kInboxDelta},
       R"({"delta_token":")" + link_ + R"(","messages":[)" + written("m1") + "," + written("m2") +
           R"(],"removed":null})" + "\n"},
      {"no folder means the inbox", {"mail", "delta"}, {kInboxDelta}, "SAME"},
      {"a token is requested unchanged and the folder plays no part",
       {"mail", "delta", "--folder", "three", "--token", link_},
       {"/v1.0/me/mailFolders/inbox/messages/delta?%24deltatoken=next"},
       "SAME"},
      {"three pages in order, the token of the last",
       {"mail", "delta", "--folder", "three"},
       {threeDelta, threeDelta + "?%24skiptoken=1", threeDelta + "?%24skiptoken=2"},
       R"({"delta_token":")" + root + R"(/last","messages":[)" + written("a1") + "," + written("a2") + "," +
           written("a3") + R"(],"removed":["r1","r2"]})" + "\n"},
      {"nothing changed", {"mail", "delta", "--folder", "quiet"}, {"/v1.0/me/mailFolders/quiet/messages/delta"},
       R"({"delta_token":")" + root + R"(/quiet-next","messages":null,"removed":null})" + "\n"},
      {"only removals, without their reasons", {"mail", "delta", "--folder", "gone"},
       {"/v1.0/me/mailFolders/gone/messages/delta"},
       R"({"delta_token":")" + root + R"(/g","messages":null,"removed":["x1","x2"]})" + "\n"},
      {"no delta link leaves the token empty", {"mail", "delta", "--folder", "nolink"},
       {"/v1.0/me/mailFolders/nolink/messages/delta"},
       R"({"delta_token":"","messages":[)" + written("n1") + R"(],"removed":null})" + "\n"},
      {"removals told by a present \"@removed\" alone, the IDs as sent",
       {"mail", "delta", "--folder", "odd"},
       {"/v1.0/me/mailFolders/odd/messages/delta"},
       R"({"delta_token":")" + root +
           R"(/odd","messages":[{"id":"","subject":"","bodyPreview":"","isRead":false,"hasAttachments":false},)"
           R"({"id":"m3","subject":"S","bodyPreview":"","isRead":false,"hasAttachments":false}],)"
           R"("removed":["r\"1","","r4"]})" + "\n"},
      {"a folder name with a slash and a space is one segment", {"mail", "delta", "--folder", "a/b c"},
       {"/v1.0/me/mailFolders/a%2Fb%20c/messages/delta"},
       R"({"delta_token":")" + root + R"(/s","messages":[)" + written("s1") + R"(],"removed":null})" + "\n"},
      {"text form", {"mail", "delta", "--folder", "gone", "-o", "text"}, {"/v1.0/me/mailFolders/gone/messages/delta"},
       "delta_token: " + root + "/g\nmessages: []\nremoved: [x1 x2]\n"},
  };
  // Keeps the resolved text rather than the word "SAME", so two such cases in a row work: the
  // third case is still compared with the output of the first.
  std::string previous;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::string want = c.wantOut == "SAME" ? previous : c.wantOut;
    EXPECT_EQ(r.out, want);
    previous = want;
    const auto seen = graph_.requests();
    // Stops the test on a wrong count, since the loop below indexes wantTargets by the requests
    // seen and would run past its end if there were too many.
    ASSERT_EQ(seen.size(), c.wantTargets.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(seen[i].method, "GET");
      // Targets are compared still encoded, so %2F in a folder name must not arrive as a slash,
      // which would split the segment in two.
      EXPECT_EQ(seen[i].target, c.wantTargets[i]);
      // Checked on every request, so following a link to a further page must carry the same page
      // size preference and credentials as the first.
      EXPECT_EQ(seen[i].header("Prefer"), "odata.maxpagesize=100");
      EXPECT_EQ(seen[i].header("Authorization"), "Bearer tok-e2e");
    }
  }
}

TEST_F(MailDeltaTest, FailuresPrintNothingButTheError) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
    // Zero shows that the token was refused before anything reached the double; the rejected
    // folder needs one request to learn of the 410, and one means it isn't retried.
    std::size_t wantRequests;
  };
  // Reusing the double's real port makes the host, or the scheme, the one part of the address that
  // differs. The expected errors name scheme, host and port but leave out the path and query of
  // the token.
  const std::string port = std::to_string(graph_.port());
  const Case cases[] = {
      {"a token Graph no longer accepts", {"mail", "delta", "--folder", "expired"},
       R"(graph api error 410: {"error":{"code":"SyncStateNotFound","message":"The sync state is no longer valid."}})",
       1},
      {"a token naming another host",
       {"mail", "delta", "--token", "http://127.0.0.2:" + port + "/v1.0/me/mailFolders/inbox/messages/delta?x=1"},
       "refusing to send credentials to \"http://127.0.0.2:" + port + "\": not the Graph API host", 0},
      {"a token naming another port", {"mail", "delta", "--token", "http://127.0.0.1:1/v1.0/delta"},
       "refusing to send credentials to \"http://127.0.0.1:1\": not the Graph API host", 0},
      {"a token with https where Graph speaks http",
       {"mail", "delta", "--token", "https://127.0.0.1:" + port + "/v1.0/me/mailFolders/inbox/messages/delta"},
       "refusing to send credentials to \"https://127.0.0.1:" + port + "\": not the Graph API host", 0},
      {"a token with http for the public Graph host",
       {"mail", "delta", "--token", "http://graph.microsoft.com/v1.0/me/mailFolders/inbox/messages/delta"},
       "refusing to send credentials to \"http://graph.microsoft.com\": not the Graph API host", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_EQ(graph_.requests().size(), c.wantRequests);
  }
}

// The first page arrives intact with a1 and r1, but neither may be printed once the second fails:
// partial output without a final token could be mistaken for a finished synchronisation.
TEST_F(MailDeltaTest, AFailingLaterPageDropsTheWholeSynchronisation) {
  // The empty first slot lets the first request have its usual answer, so the 503 falls on the
  // second.
  graph_.queue({std::nullopt, doubles::graphError(503, "ServiceUnavailable", "try later")});
  const RunResult r = run({"mail", "delta", "--folder", "three"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r),
            R"(graph api error 503: {"error":{"code":"ServiceUnavailable","message":"try later"}})");
  // One request for the good page and one for the failing one: the 503 isn't retried and the third
  // page is never asked for.
  EXPECT_EQ(graph_.requests().size(), 2u);
}

}  // namespace
}  // namespace velmora::e2e
