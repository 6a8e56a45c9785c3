// A mailbox watch outlives its access token: the token is renewed before the
// poll that needs it, once, and a refused renewal ends the watch.

#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "doubles/graph_double.h"
#include "e2e/auth/sign_in.h"
#include "e2e/live_run.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using User = doubles::IdentityServices::User;

const User kAda{"id-ada", "ada@example.com", "", ""};
const std::string kTokenPath = "/e2e-tenant/oauth2/v2.0/token";
const std::string kDeltaPath = "/me/mailFolders/inbox/messages/delta";

// Lets a real watch process poll a Graph double while its token comes within five minutes of
// expiry. The tests then read the order of events from the bearer tokens that the double recorded.
class WatchRenewalTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    // Each answer is an empty page whose delta link leads back to the same path, so the watch can
    // go on polling without any mail turning up. root() is called when a request arrives, by which
    // time the double has been started.
    graph_.answer("GET", kDeltaPath, [this](const httplib::Request&) {
      return doubles::Answer(200, R"({"value":[],"@odata.deltaLink":")" + graph_.root() + kDeltaPath +
                                      R"(?%24deltatoken=1"})");
    });
    graph_.start();
    sandbox.env["GRAPH_API_URL"] = graph_.root();
  }

  // Stores ada with tokens the services issued that expire in expiresIn seconds.
  void storeAda(std::int64_t expiresIn) {
    ada_ = services.issue(kAda);
    storeAccounts({{{"id", kAda.id},
                    {"username", kAda.userPrincipalName},
                    {"access_token", ada_.accessToken},
                    {"refresh_token", ada_.refreshToken},
                    {"token_expiry", now() + expiresIn}}});
  }

  // Checks the condition before the deadline, so it is tested at least once even with a zero
  // timeout. The steady clock keeps a change of the system time from shortening or stretching the
  // wait.
  template <class Done>
  static bool await(Done done, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  doubles::GraphDouble graph_;
  doubles::IdentityServices::Tokens ada_;
};

TEST_F(WatchRenewalTest, ATokenExpiringDuringTheWatchIsRenewedOnceBeforeTheNextPoll) {
  // Valid for the baseline, due for renewal four seconds later.
  storeAda(304);
  LiveRun watch(sandbox, {"mail", "watch", "--interval", "1s"});
  // Renewal falls due once less than five minutes remain, about four seconds after the token is
  // stored. The rest of the 15 seconds is margin for a slow machine.
  ASSERT_TRUE(await([&] { return services.requestsTo(kTokenPath).size() == 1; }, 15s));
  const std::size_t atRenewal = graph_.requests().size();
  // Three more requests after the renewal give the watch time to renew again by mistake, which the
  // count further down would show.
  ASSERT_TRUE(await([&] { return graph_.requests().size() >= atRenewal + 3; }, 10s));
  EXPECT_TRUE(watch.running());
  // An interrupt is the normal way to end a watch, so it must exit with status 0 and leave
  // standard error empty.
  watch.signal(SIGINT);
  const RunResult r = watch.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  EXPECT_EQ(services.requestsTo(kTokenPath).size(), 1u);
  const std::string renewed = member(accounts().at(0), "access_token").as<std::string>();
  EXPECT_NE(renewed, ada_.accessToken);
  // The bound stays 100 seconds below an hour because the watch kept running for several seconds
  // after the token was renewed.
  EXPECT_GE(member(accounts().at(0), "token_expiry").as<std::int64_t>(), now() + 3500);
  const auto seen = graph_.requests();
  ASSERT_GE(seen.size(), 4u);
  // The first request must carry the old token and the last one the new token. Together with the
  // single renewal, this shows that the change happened while the watch was running.
  EXPECT_EQ(seen.front().header("Authorization"), "Bearer " + ada_.accessToken) << "renewed before the baseline";
  EXPECT_EQ(seen.back().header("Authorization"), "Bearer " + renewed);
  expectNoSecrets(r);
}

TEST_F(WatchRenewalTest, ARefusedRenewalEndsTheWatch) {
  // With 302 seconds left the token is good for the baseline and due two seconds later. The
  // refresh token can be revoked before the start, because the baseline does not use it.
  storeAda(302);
  services.revoke(ada_.refreshToken);
  LiveRun watch(sandbox, {"mail", "watch", "--interval", "1s"});
  // No signal is sent: the watch has to end by itself within the 20 seconds.
  const RunResult r = watch.finish(20s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorOf(r), "refreshing token: session expired or refresh token invalidated \u2014 run: velmora auth login");
  // One request means that the refusal was taken as final and not tried again.
  EXPECT_EQ(services.requestsTo(kTokenPath).size(), 1u);
  // The baseline ran with the stored token; the poll that needed a new one was never sent.
  EXPECT_GE(graph_.requests().size(), 1u);
  for (const auto& request : graph_.requests()) {
    EXPECT_EQ(request.header("Authorization"), "Bearer " + ada_.accessToken);
  }
  // A refused renewal must leave the stored access token in place.
  EXPECT_EQ(member(accounts().at(0), "access_token").as<std::string>(), ada_.accessToken);
}

}  // namespace
}  // namespace velmora::e2e
