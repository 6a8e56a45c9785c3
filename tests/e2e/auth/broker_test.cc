// Sign-in and renewal in a build with a token broker: the code and refresh
// tokens go to the broker, which the host application's session token opens.

#include <chrono>

#include "e2e/auth/sign_in.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;

// The map is sorted, so the expected lists are in alphabetical order. Comparing all the keys also
// catches a field that should not have been sent, which looking up single fields would miss.
std::vector<std::string> keysOf(const std::map<std::string, std::string>& form) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : form) keys.push_back(k);
  return keys;
}

// Only the program under test is exchanged; the services, the browser and the sandbox are those of
// SignInTest.
class BrokerTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    sandbox.binary = kBrokerBinary;
  }
};

// An empty variable counts as an unset one. The check comes before anything else happens: no
// browser is opened and no request reaches the services.
TEST_F(BrokerTest, SignInNeedsTheHostApplicationsSessionToken) {
  const char* const values[] = {"", nullptr};
  for (const char* value : values) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    if (value == nullptr) {
      sandbox.env.erase("VELMORA_SESSION_TOKEN");
    } else {
      sandbox.env["VELMORA_SESSION_TOKEN"] = value;
    }
    const RunResult r = sandbox.run({"auth", "login"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorOf(r), "velmora auth login must be started from the host application");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(browser.opened());
    EXPECT_TRUE(services.requests().empty());
  }
}

TEST_F(BrokerTest, SignInAndRenewalGoThroughTheBroker) {
  sandbox.env["VELMORA_SESSION_TOKEN"] = doubles::IdentityServices::kSessionToken;
  // Set so that the key list below proves something: the exchange must carry no client secret even
  // when one is configured.
  sandbox.env["VELMORA_CLIENT_SECRET"] = "never-sent-to-the-broker";
  RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out).at(3), "Signed in as: ada@example.com");
  expectNoSecrets(r);
  // The browser opener is handed neither secret.
  const std::string opened = browser.environment();
  // Finding PATH first shows that the environment was really recorded; otherwise the absence of
  // the secrets would mean nothing.
  EXPECT_NE(opened.find("PATH="), std::string::npos) << opened;
  EXPECT_EQ(opened.find("VELMORA_SESSION_TOKEN"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("VELMORA_CLIENT_SECRET"), std::string::npos) << opened;
  EXPECT_EQ(opened.find(doubles::IdentityServices::kSessionToken), std::string::npos) << opened;

  const auto exchanges = services.requestsTo("/broker/token");
  ASSERT_EQ(exchanges.size(), 1u);
  const auto form = formOf(exchanges[0].body);
  EXPECT_EQ(keysOf(form),
            (std::vector<std::string>{"code", "code_verifier", "redirect_uri", "scope", "session_token"}));
  EXPECT_EQ(form.at("session_token"), doubles::IdentityServices::kSessionToken);
  // The code must not go to the identity service's own token endpoint as well.
  EXPECT_TRUE(services.requestsTo("/e2e-tenant/oauth2/v2.0/token").empty());
  // The broker's answer includes an instance token, which is stored with the account. Renewal
  // presents it in place of the session token, so the renewal form further down has no
  // session_token.
  const std::string instance = member(accounts().at(0), "instance_token").as<std::string>();
  EXPECT_TRUE(instance.starts_with("inst.")) << instance;

  r = sandbox.run({"auth", "status"});
  EXPECT_EQ(r.out, R"({"accounts":1,"active_account":"ada@example.com","has_client_id":true,"mode":"proxy",)"
                   R"("status":"authenticated"})"
                   "\n");

  // Read before the renewal, which replaces both stored tokens. The old values must be the ones
  // sent, and new ones must be in the file afterwards.
  const std::string refreshToken = member(accounts().at(0), "refresh_token").as<std::string>();
  r = sandbox.run({"auth", "refresh"});
  ASSERT_EQ(r.status, 0) << r.err;
  expectNoSecrets(r);
  const auto renewals = services.requestsTo("/broker/refresh");
  ASSERT_EQ(renewals.size(), 1u);
  const auto renewal = formOf(renewals[0].body);
  EXPECT_EQ(keysOf(renewal), (std::vector<std::string>{"instance_token", "refresh_token", "scope"}));
  EXPECT_EQ(renewal.at("instance_token"), instance);
  EXPECT_EQ(renewal.at("refresh_token"), refreshToken);
  EXPECT_NE(member(accounts().at(0), "instance_token").as<std::string>(), instance);
  EXPECT_NE(member(accounts().at(0), "refresh_token").as<std::string>(), refreshToken);
}

// A stale token passes the check for presence, so the sign-in goes on until the broker refuses the
// exchange. The message quotes the broker's answer but not the token, and no account is saved.
TEST_F(BrokerTest, RejectedSessionTokenEndsTheSignIn) {
  sandbox.env["VELMORA_SESSION_TOKEN"] = "stale-session";
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorOf(r), R"(exchanging code: token endpoint 401: {"error":"invalid_session"})");
  EXPECT_EQ(r.out.find("stale-session"), std::string::npos);
  EXPECT_EQ(r.err.find("stale-session"), std::string::npos);
  EXPECT_FALSE(sandbox.configExists());
}

}  // namespace
}  // namespace velmora::e2e
