// Token renewal: `velmora auth refresh`, and the renewal a Graph command makes
// before its first request when the token is about to expire.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include "doubles/server.h"
#include "e2e/auth/sign_in.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using User = doubles::IdentityServices::User;

const User kAda{"id-ada", "ada@example.com", "", ""};
const User kBob{"id-bob", "bob@example.com", "", ""};
const std::string kTokenPath = "/e2e-tenant/oauth2/v2.0/token";

// Graph is played by a double that answers any GET with an empty list, so a mail command succeeds
// whatever it asks for. What the tests learn from that double is how many requests arrived and
// which bearer token they carried.
class RefreshTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    graph_.on("GET", ".*", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"({"value":[]})", "application/json");
    });
    graph_.start();
    sandbox.env["GRAPH_API_URL"] = graph_.url() + "/v1.0";
  }

  // Stores ada (active) and bob with tokens the services issued; ada's expire in adaExpiresIn seconds.
  void storeSignedIn(std::int64_t adaExpiresIn, const std::string& clientID = "e2e-client-id") {
    // The tokens come from the identity double instead of being made up, so it can recognise the
    // refresh token when the program redeems it. Each call issues fresh pairs into ada_ and bob_,
    // which lets a test loop call this again after a case has revoked or spent the previous ones.
    ada_ = services.issue(kAda);
    bob_ = services.issue(kBob);
    // Ada comes first because storeAccounts makes the front entry active. Index 0 is therefore ada
    // and index 1 bob wherever stored() is used.
    storeAccounts({account(kAda, ada_, now() + adaExpiresIn), account(kBob, bob_, now() + 3600)}, clientID);
  }
  static json::Object account(const User& u, const doubles::IdentityServices::Tokens& t, std::int64_t expiry) {
    return {{"id", u.id},
            {"username", u.userPrincipalName},
            {"access_token", t.accessToken},
            {"refresh_token", t.refreshToken},
            {"token_expiry", expiry}};
  }
  // Reads the configuration file again on each call, so the value is what the last program run
  // left there. An index past the stored accounts throws from at() and fails the test.
  std::string stored(size_t index, const char* key) const {
    return member(accounts().at(index), key).as<std::string>();
  }

  doubles::TestServer graph_;
  doubles::IdentityServices::Tokens ada_, bob_;
};

// The keys come out in alphabetical order, because that is how std::map iterates. Expected lists
// must be written in that order too.
std::vector<std::string> keysOf(const std::map<std::string, std::string>& form) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : form) keys.push_back(k);
  return keys;
}

TEST_F(RefreshTest, AuthRefreshRenewsNowAndSaves) {
  storeSignedIn(3600);
  const RunResult r = sandbox.run({"auth", "refresh", "--account", "BOB"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"status\":\"refreshed\"}\n");
  const auto requests = services.requestsTo(kTokenPath);
  ASSERT_EQ(requests.size(), 1u);
  const auto form = formOf(requests[0].body);
  // Comparing the full list of names also catches a field that should not be there, such as a
  // client_secret.
  EXPECT_EQ(keysOf(form), (std::vector<std::string>{"client_id", "grant_type", "refresh_token", "scope"}));
  EXPECT_EQ(form.at("grant_type"), "refresh_token");
  EXPECT_EQ(form.at("refresh_token"), bob_.refreshToken);
  EXPECT_EQ(form.at("client_id"), "e2e-client-id");
  // Ada is the active account but was not named, so her token must survive the rewrite of the
  // file.
  EXPECT_EQ(stored(0, "access_token"), ada_.accessToken);
  EXPECT_NE(stored(1, "access_token"), bob_.accessToken);
  EXPECT_NE(stored(1, "refresh_token"), bob_.refreshToken);
  // now() is read after the run, so the bound is ten seconds short of a full hour to allow for the
  // time the run took.
  EXPECT_GE(member(accounts()[1], "token_expiry").as<std::int64_t>(), now() + 3590);
  expectNoSecrets(r);
}

TEST_F(RefreshTest, AnswerWithoutRefreshTokenKeepsTheStoredOne) {
  storeSignedIn(3600);
  // With rotation off, the access token must still change while the refresh token stays. Losing
  // the stored one here would force a new sign-in at the next renewal.
  services.setRotateRefreshTokens(false);
  ASSERT_EQ(sandbox.run({"auth", "refresh"}).status, 0);
  EXPECT_NE(stored(0, "access_token"), ada_.accessToken);
  EXPECT_EQ(stored(0, "refresh_token"), ada_.refreshToken);
}

TEST_F(RefreshTest, EmptyClientIDStoresTheDefault) {
  // The file starts with an empty client ID and the binary under test is the one SignInTest
  // selects. After the renewal the ID that was used must be written to the file.
  storeSignedIn(3600, "");
  ASSERT_EQ(sandbox.run({"auth", "refresh"}).status, 0);
  EXPECT_EQ(member(config(), "client_id"), json::Value("e2e-client-id"));
}

TEST_F(RefreshTest, FailuresLeaveTheFileAsItWas) {
  // prepare runs after the accounts are stored, so it can revoke their tokens, make the endpoint
  // fail or replace the file altogether.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void()> prepare;
    std::string error;
  };
  // The lambdas capture this and read ada_ when they are called, so they see the tokens issued for
  // their own round of the loop. The endpoint case sends a body of 300 characters and expects 200
  // of them followed by an ellipsis, which pins how much of a server's answer reaches the error
  // text.
  const Case cases[] = {
      {"revoked refresh token",
       {"auth", "refresh"},
       [this] { services.revoke(ada_.refreshToken); },
       "refreshing token: session expired or refresh token invalidated — run: velmora auth login"},
      {"token endpoint down",
       {"auth", "refresh"},
       [this] { services.failTokenRequests(503, std::string(300, 'z')); },
       "refreshing token: token endpoint 503: " + std::string(200, 'z') + "…"},
      {"unknown account",
       {"auth", "refresh", "--account", "carol"},
       [] {},
       "account not found: \"carol\" — run 'velmora accounts list' to see signed-in accounts"},
      {"account without refresh token",
       {"auth", "refresh"},
       [this] {
         // Replaces both stored accounts with a single one that has an access token but no
         // refresh_token member.
         storeAccounts({{{"id", "id-ada"}, {"username", "ada@example.com"}, {"access_token", "a"}}});
       },
       "no refresh token — run: velmora auth login"},
      {"nobody signed in",
       {"auth", "refresh"},
       [this] { storeAccounts({}); },
       "no active account — run: velmora auth login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignedIn(3600);
    // Resets the forced failure, so the 503 set up by one case does not carry over into the next.
    services.failTokenRequests(0, "");
    c.prepare();
    // The snapshot is taken after prepare, since some cases rewrite the file there. Comparing the
    // raw text later also catches a rewrite that would only change the formatting.
    const std::string before = sandbox.readConfig();
    const RunResult r = sandbox.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorOf(r), c.error);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(sandbox.readConfig(), before);
    expectNoSecrets(r);
  }
}

// The limit is 300 seconds: 330 left is outside it and the stored token is used, 299 is inside it
// and renews, and -60 covers a token that ran out a minute ago.
TEST_F(RefreshTest, GraphCommandRenewsOnlyWithinFiveMinutesOfExpiry) {
  struct Case {
    const char* name;
    std::int64_t expiresIn;
    bool renews;
  };
  // A whole process starts between writing the expiry and checking it, which
  // takes more than a second in a sanitizer build on a busy machine: the case
  // that must not renew keeps half a minute of margin (the unit test of
  // EnsureValidToken pins the exact boundary).
  const Case cases[] = {
      {"330 seconds left", 330, false},
      {"299 seconds left", 299, true},
      {"expired", -60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeSignedIn(c.expiresIn);
    // The identity double's log grows across the cases, so the count before the run is subtracted.
    // The Graph log is cleared instead, which makes requests()[0] the first request of this run.
    const size_t before = services.requestsTo(kTokenPath).size();
    graph_.clearRequests();
    const RunResult r = sandbox.run({"mail", "list", "--top", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(services.requestsTo(kTokenPath).size() - before, c.renews ? 1u : 0u);
    const std::string token = stored(0, "access_token");
    // Both sides are booleans: the stored token must differ from the issued one exactly when the
    // case expects a renewal.
    EXPECT_EQ(token != ada_.accessToken, c.renews);
    ASSERT_FALSE(graph_.requests().empty());
    // The token is read from the file after the run, so a renewing case passes only if the new
    // token was both saved and used for the first request.
    EXPECT_EQ(graph_.requests()[0].header("Authorization"), "Bearer " + token);
  }
}

TEST_F(RefreshTest, ProcessesStartedTogetherRenewOnce) {
  // With 100 seconds left, all eight processes find a token that is due for renewal.
  storeSignedIn(100);
  // Slow renewals make the processes overlap; a second renewal with the old
  // refresh token would fail, since the platform rotates it.
  services.setTokenDelay(300ms);
  std::vector<std::future<RunResult>> runs;
  for (int i = 0; i < 8; ++i) {
    // std::launch::async gives each run its own thread. Without it the runs could be deferred
    // until get() and would then follow one another without overlapping.
    runs.push_back(std::async(std::launch::async, [this] { return sandbox.run({"mail", "list", "--top", "1"}); }));
  }
  for (auto& run : runs) {
    const RunResult r = run.get();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  // One renewal for eight processes means the other seven picked up the token that the first one
  // saved.
  EXPECT_EQ(services.requestsTo(kTokenPath).size(), 1u);
  const std::string token = stored(0, "access_token");
  EXPECT_NE(token, ada_.accessToken);
  // Eight requests for eight processes also rules out a first attempt with the old token followed
  // by a retry.
  EXPECT_EQ(graph_.requests().size(), 8u);
  for (const auto& req : graph_.requests()) EXPECT_EQ(req.header("Authorization"), "Bearer " + token);
  // Bob's entry shares the file with the renewed one and must not be lost or altered by the
  // competing processes.
  EXPECT_EQ(stored(1, "access_token"), bob_.accessToken);
}

// Waits until some process holds the lock on path; false when none did in time.
bool heldByAnother(const std::string& path, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
      close(fd);  // also lets go of the lock if it was free and so taken here
      if (held) return true;
    }
    std::this_thread::sleep_for(5ms);
  }
  return false;
}

TEST_F(RefreshTest, ALockHeldByAStoppedRunEndsEveryChangeAfterTheWaitAndChangesNothing) {
  storeSignedIn(100);
  // The renewal holds the lock while the token endpoint takes its time; the run is stopped there.
  services.setTokenDelay(3s);
  const pid_t holder = startInBackground(sandbox, {"auth", "refresh"});
  const std::string lock = sandbox.configPath() + ".lock";
  ASSERT_TRUE(heldByAnother(lock, 20s));
  ASSERT_EQ(kill(holder, SIGSTOP), 0);
  const std::string before = sandbox.readConfig();
  // The holder's own save, made ready before its token request.
  const std::string holders = temporariesBeside(sandbox.configPath());
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"a setting", {"config", "set", "client_id", "other"}},
      {"a sign-out", {"auth", "logout"}},
      {"a renewal before a Graph request", {"mail", "list", "--top", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sandbox.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorOf(r), "configuration is locked by another velmora process (waited " +
                              std::to_string(VELMORA_SIGN_IN_LOCK_WAIT_SECONDS) + "s for " + lock + ")");
    EXPECT_EQ(sandbox.readConfig(), before);
    EXPECT_EQ(temporariesBeside(sandbox.configPath()), holders);
  }
  EXPECT_TRUE(graph_.requests().empty());
  kill(holder, SIGKILL);
  waitForExit(holder);
  // Once the holder is gone, nothing the refused runs asked for happens behind the user's back.
  EXPECT_EQ(sandbox.readConfig(), before);
  services.setTokenDelay(0ms);
  const RunResult r = sandbox.run({"config", "set", "client_id", "e2e-client-id"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(temporariesBeside(sandbox.configPath()), "") << "the killed holder's file is cleaned up";
}

TEST_F(RefreshTest, AFullDiskSpendsNoRefreshTokenAndKeepsTheFile) {
  storeSignedIn(100);
  const std::string before = sandbox.readConfig();
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"auth refresh", {"auth", "refresh"}},
      {"a renewal before a Graph request", {"mail", "list", "--top", "1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A file-size limit fails every write the way a full disk does.
    const RunResult r = runLimited(sandbox, "trap '' XFSZ; ulimit -f 0", c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorOf(r), "refreshing token: cannot keep renewed tokens: reserve room for " + sandbox.configPath() +
                              ": file too large — nothing was renewed and the stored tokens still apply");
    EXPECT_EQ(sandbox.readConfig(), before);
    EXPECT_EQ(temporariesBeside(sandbox.configPath()), "");
  }
  // The refresh token was never sent, so the platform has not retired it: with
  // room again, the next run renews without a new sign-in.
  EXPECT_TRUE(services.requestsTo(kTokenPath).empty());
  EXPECT_TRUE(graph_.requests().empty());
  const RunResult r = sandbox.run({"auth", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(stored(0, "refresh_token"), ada_.refreshToken);
  EXPECT_NE(stored(0, "access_token"), ada_.accessToken);
}

}  // namespace
}  // namespace velmora::e2e
