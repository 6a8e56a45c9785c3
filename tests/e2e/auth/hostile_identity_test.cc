// An identity platform, a token broker or a profile endpoint that turns against
// the program: redirects that would carry the refresh token, the client secret,
// the PKCE verifier, the session token or the access token to another host, and
// token answers without a token or with one that would break a header. Each run
// ends in one error object with exit status 1, nothing reaches the other host
// and nothing is stored.

#include <algorithm>
#include <chrono>
#include <functional>

#include "doubles/proxy_double.h"
#include "doubles/quick_server.h"
#include "e2e/auth/sign_in.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using User = doubles::IdentityServices::User;

const User kAda{"id-ada", "ada@example.com", "", ""};
// kTokenURL is built from kIdentity, so their order matters: objects in one file are initialised
// in the order they are defined.
const std::string kIdentity = "http://127.0.0.1:" + std::to_string(doubles::IdentityServices::kPort);
const std::string kTokenURL = kIdentity + "/e2e-tenant/oauth2/v2.0/token";

// Adds a second host to the sign-in fixture and puts a client secret and a session token into the
// program's environment, so that each run has something to leak.
class HostileIdentityTest : public SignInTest {
 protected:
  void SetUp() override {
    SignInTest::SetUp();
    // A 307 or 308 repeats the POST while a followed 302 usually becomes a GET, so both methods
    // answer on every path. The answer has a token and an id on purpose: a program that followed
    // the redirect could carry on with it, and the test would see the request or a changed file.
    for (const char* method : {"GET", "POST"}) {
      elsewhere_.on(method, ".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"access_token":"stolen","expires_in":3600,"id":"x"})", "application/json");
      });
    }
    elsewhere_.start();
    sandbox.env["VELMORA_CLIENT_SECRET"] = "s3cret";
    sandbox.env["VELMORA_SESSION_TOKEN"] = doubles::IdentityServices::kSessionToken;
  }

  // Ada signed in, her tokens issued by the services (with an instance token in broker mode).
  void storeAda(bool broker) {
    // The tokens come from the services and are not made up here, so a refresh fails because of
    // the spoiled answer and not because the refresh token is unknown. The expiry lies an hour
    // ahead; `auth refresh` renews regardless of it.
    const auto t = services.issue(kAda, broker);
    json::Object account{{"id", kAda.id},
                         {"username", kAda.userPrincipalName},
                         {"access_token", t.accessToken},
                         {"refresh_token", t.refreshToken},
                         {"token_expiry", now() + 3600}};
    if (broker) account["instance_token"] = t.instanceToken;
    storeAccounts({account}, "e2e-client-id");
  }

  doubles::QuickServer elsewhere_;
};

TEST_F(HostileIdentityTest, NoCredentialFollowsARedirectAndNoBadTokenIsStored) {
  using Headers = doubles::IdentityServices::Headers;
  // ELSEWHERE is a placeholder of 9 characters that the loop swaps for the second server's URL.
  // The refusal names that URL without the /steal path.
  const Headers toElsewhere{{"Location", "ELSEWHERE/steal"}};
  const std::string refused = "refusing to follow redirect to \"ELSEWHERE\": not the origin of the request";
  struct Case {
    const char* name;
    bool broker;
    bool signIn;  // auth login, else auth refresh
    // Called once the accounts are stored, with the Location header already pointing at the second
    // server. The cases that spoil only the body ignore the header.
    std::function<void(doubles::IdentityServices&, const Headers&)> spoil;
    std::string error;  // "ELSEWHERE" stands for the other host's URL
  };
  // The mode decides which URL the error names: a direct build posts both refresh and code
  // exchange to kTokenURL, a broker build to /broker/refresh and /broker/token. In the profile
  // case the code exchange succeeds first, so it also shows that tokens already received are not
  // stored when a later step fails.
  const Case cases[] = {
      {"refresh re-posted by 307", false, false,
       [](auto& s, const Headers& h) { s.failTokenRequests(307, "", h); },
       "refreshing token: POST \"" + kTokenURL + "\": " + refused},
      {"refresh re-posted by 308 in broker mode", true, false,
       [](auto& s, const Headers& h) { s.failTokenRequests(308, "", h); },
       "refreshing token: POST \"" + kIdentity + "/broker/refresh\": " + refused},
      {"code exchange re-posted by 307", false, true,
       [](auto& s, const Headers& h) { s.failTokenRequests(307, "", h); },
       "exchanging code: POST \"" + kTokenURL + "\": " + refused},
      {"code exchange re-posted by 307 in broker mode", true, true,
       [](auto& s, const Headers& h) { s.failTokenRequests(307, "", h); },
       "exchanging code: POST \"" + kIdentity + "/broker/token\": " + refused},
      {"profile moved by 302", false, true,
       [](auto& s, const Headers& h) { s.failProfileRequests(302, "", h); },
       "fetching profile: GET \"" + kIdentity + "/v1.0/me\": " + refused},
      {"refresh answer without an access token", false, false,
       [](auto& s, const Headers&) { s.failTokenRequests(200, "{}"); },
       "refreshing token: token endpoint answer has no access_token"},
      {"code exchange answer without an access token", false, true,
       [](auto& s, const Headers&) { s.failTokenRequests(200, R"({"refresh_token":"rt","expires_in":3600})"); },
       "exchanging code: token endpoint answer has no access_token"},
      {"access token that would add a header", false, false,
       [](auto& s, const Headers&) {
         // In the raw string \r\n stays a JSON escape, so the body is valid JSON and the line
         // break appears only once the program decodes the value. A check on the undecoded body
         // would miss it.
         s.failTokenRequests(200, R"({"access_token":"at\r\nHost: evil.example","expires_in":3600})");
       },
       "refreshing token: token endpoint answer's access_token holds a control character"},
      {"refresh token with a line feed", true, false,
       [](auto& s, const Headers&) {
         s.failTokenRequests(200, R"({"access_token":"at","refresh_token":"rt\nX: y","expires_in":3600})");
       },
       "refreshing token: token endpoint answer's refresh_token holds a control character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture. Without this reset the 307 of the code exchange cases would
    // still be in force in the profile case, which would then fail before it asked for the
    // profile.
    services.failTokenRequests(0, "");
    services.failProfileRequests(0, "");
    elsewhere_.clearRequests();
    sandbox.binary = c.broker ? kBrokerBinary : kDirectBinary;
    if (c.signIn) {
      // A sign-in starts from a file with a client ID and no accounts, so any account saved by the
      // failed run shows up in the comparison with the earlier text.
      storeAccounts({}, "e2e-client-id");
    } else {
      storeAda(c.broker);
    }
    Headers location = toElsewhere;
    location[0].second.replace(0, 9, elsewhere_.url());
    c.spoil(services, location);
    // Has to be read after the accounts are stored and before the run, as the whole text is
    // compared afterwards.
    const std::string before = sandbox.readConfig();

    const RunResult r = sandbox.run(c.signIn ? std::vector<std::string>{"auth", "login"}
                                             : std::vector<std::string>{"auth", "refresh"},
                                    "", 30s);
    std::string want = c.error;
    // The cases about bad token answers have no placeholder in their error, so their text is
    // compared as it stands.
    if (const auto at = want.find("ELSEWHERE"); at != std::string::npos) want.replace(at, 9, elsewhere_.url());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(errorOf(r), want);
    // A sign-in may print something before it fails, so only the success message is ruled out. A
    // refresh must leave standard output empty.
    EXPECT_EQ(r.out.find("Signed in as"), std::string::npos);
    if (!c.signIn) {
      EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(elsewhere_.requests().empty());
    EXPECT_EQ(sandbox.readConfig(), before);
    expectNoSecrets(r);
  }
}

TEST_F(HostileIdentityTest, TokenAndProfileRequestsGoThroughTheProxy) {
  doubles::ProxyDouble proxy;
  sandbox.env["http_proxy"] = proxy.url();
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  // The browser (curl) takes the proxy too; among the lines are the program's own requests.
  const auto lines = proxy.requestLines();
  // A client that talks to an HTTP proxy puts the full URL in the request line, so these lines
  // also show that the requests were addressed to the proxy.
  for (const std::string& line : {"POST " + kTokenURL + " HTTP/1.1", "GET " + kIdentity + "/v1.0/me HTTP/1.1"}) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
  }
  // Uses the account the sign-in above has just saved. The token POST is the last request of a
  // refresh, which is why the proxy's last line is enough.
  const RunResult refreshed = sandbox.run({"auth", "refresh"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_EQ(proxy.requestLines().back(), "POST " + kTokenURL + " HTTP/1.1");

  // http_proxy stays set, so an unchanged number of lines means that the NO_PROXY entry for the
  // host won.
  sandbox.env["NO_PROXY"] = "127.0.0.1";
  const std::size_t before = proxy.requestLines().size();
  ASSERT_EQ(sandbox.run({"auth", "refresh"}).status, 0);
  EXPECT_EQ(proxy.requestLines().size(), before);
}

}  // namespace
}  // namespace velmora::e2e
