/*
 * Checks the token and profile requests against a local server that returns a canned answer and
 * records what it receives. A test sets the answer with answer(), makes the call, and then
 * compares the decoded result or the error text, and often the recorded request from last().
 * settings_ leads straight to the token endpoint, while brokered_ adds a broker URL, so the same
 * calls can be compared in both modes. The expiry arithmetic is tested separately, without the
 * server.
 */
#include "auth/token.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "auth/endpoints.h"
#include "auth/profile.h"
#include "auth/refresh.h"
#include "auth/settings.h"
#include "doubles/quick_server.h"
#include "net/http.h"
#include "support/url.h"

namespace velmora::auth {
namespace {

using Fields = std::map<std::string, std::string>;

// emplace keeps the first value of a repeated key. Comparing whole maps ignores field order but
// still catches a missing or an extra field.
Fields formOf(const std::string& body) {
  Fields fields;
  for (auto& [k, v] : support::parseQuery(body)) fields.emplace(k, v);
  return fields;
}

// A token endpoint and a Graph "/me" that answer whatever the test sets.
class TokenEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pattern matches every POST path, so a request to a wrong path is still answered and
    // recorded, and the path check can then show the mistake. The handler reads the members when a
    // request arrives, so answer() works after start().
    server_.on("POST", "/.*", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(body_, contentType_);
    });
    // This answer is labelled JSON whatever contentType_ says; that member affects the POST
    // answers alone.
    server_.on("GET", "/graph/me", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.start();
    // The trailing slash is part of the test: the expected path is "/tenant-x/oauth2/v2.0/token",
    // so joining must not double the slash.
    settings_.authorityURL = server_.url() + "/";
    settings_.tenant = "tenant-x";
    settings_.graphURL = server_.url() + "/graph";
    // Copied after the direct settings are filled in, so the two differ in brokerURL alone.
    // Settings added to this method after the copy would not reach broker mode.
    brokered_ = settings_;
    brokered_.brokerURL = server_.url() + "/broker";
  }

  // The answer stays in force for all later requests until the next call, which lets one setting
  // serve a whole table of cases.
  void answer(int status, std::string body, std::string contentType = "application/json") {
    status_ = status;
    body_ = std::move(body);
    contentType_ = std::move(contentType);
  }
  // Needs at least one recorded request, because it takes the last element of the list.
  doubles::RecordedRequest last() const { return server_.requests().back(); }

  doubles::QuickServer server_;
  Settings settings_;
  Settings brokered_;
  int status_ = 200;
  std::string body_;
  std::string contentType_;
};

TEST_F(TokenEndpointTest, SendTokenRequestAnswers) {
  const std::string x200(200, 'x');
  // The two-byte character fills bytes 200 and 201. A cut after 200 bytes keeps \xc3 and drops
  // \xa9, which the matching row expects.
  const std::string split = std::string(199, 'a') + "\xc3\xa9" + "tail";
  struct Case {
    const char* name;
    int status;
    std::string body;
    const char* contentType;
    std::string wantError;  // empty: success
  };
  // The login hint needs a JSON answer whose error member is the string "invalid_grant"; the
  // status may be 400 or 401. An object in that member, or the same word as plain text, is
  // reported with its status and body instead. Status 200 can fail too, for a missing access_token
  // or a control character in a token. The last body has 1,048,577 bytes, one more than 1 MiB.
  const Case cases[] = {
      {"invalid grant", 400, R"({"error":"invalid_grant","error_description":"AADSTS70008: expired"})",
       "application/json", "session expired or refresh token invalidated — run: velmora auth login"},
      {"invalid grant with another status", 401, R"({"error":"invalid_grant"})", "application/json",
       "session expired or refresh token invalidated — run: velmora auth login"},
      {"other error kept whole", 400, R"({"error":"invalid_client"})", "application/json",
       R"(token endpoint 400: {"error":"invalid_client"})"},
      {"error member that is no text", 400, R"({"error":{"code":"invalid_grant"}})", "application/json",
       R"(token endpoint 400: {"error":{"code":"invalid_grant"}})"},
      {"invalid grant as plain text", 400, "invalid_grant", "text/plain", "token endpoint 400: invalid_grant"},
      {"long body cut at 200 bytes", 401, std::string(500, 'x'), "text/plain", "token endpoint 401: " + x200 + "…"},
      {"200 bytes shown whole", 503, x200, "text/plain", "token endpoint 503: " + x200},
      {"cut may split a character", 500, split, "text/plain",
       "token endpoint 500: " + std::string(199, 'a') + "\xc3" + "…"},
      {"empty body", 502, "", "text/plain", "token endpoint 502: "},
      {"success without an access token", 200, R"({"refresh_token":"rt"})", "application/json",
       "token endpoint answer has no access_token"},
      {"an access token that would break its header", 200, R"({"access_token":"a\r\nHost: x"})", "application/json",
       "token endpoint answer's access_token holds a control character"},
      {"an instance token with a tab", 200, R"({"access_token":"a","instance_token":"i\tj"})", "application/json",
       "token endpoint answer's instance_token holds a control character"},
      {"an answer past 1 MiB", 200, std::string((1 << 20) + 1, ' '), "text/plain",
       "POST \"" + server_.url() + "/t\": answer larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.status, c.body, c.contentType);
    try {
      sendTokenRequest(settings_, server_.url() + "/t", {{"a", "1"}});
      // Reached when the call returns normally; without this line a row that raised no error would
      // pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), c.wantError);
    }
  }
}

TEST_F(TokenEndpointTest, SendTokenRequestDecodesAndPostsForm) {
  answer(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3599,"token_type":"Bearer",)"
              R"("instance_token":"it","ext_expires_in":3599})");
  const tokenResponse t = sendTokenRequest(settings_, server_.url() + "/t", {{"scope", "a b"}, {"code", "c/d"}});
  EXPECT_EQ(t.AccessToken, "at");
  EXPECT_EQ(t.RefreshToken, "rt");
  EXPECT_EQ(t.ExpiresIn, 3599);
  EXPECT_EQ(t.TokenType, "Bearer");
  EXPECT_EQ(t.InstanceToken, "it");
  const auto r = last();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  // The form is encoded with code before scope, although the call names scope first. The slash
  // becomes %2F and the space becomes a plus.
  EXPECT_EQ(r.body, "code=c%2Fd&scope=a+b");

  answer(200, "<html>not json</html>", "text/html");
  // A 200 status does not make the answer usable: a body that is not JSON must still end in an
  // error.
  EXPECT_THROW(sendTokenRequest(settings_, server_.url() + "/t", {}), support::Error);
  try {
    // Nothing is expected to listen on port 1. A failed connection must surface as
    // net::TransportError with the method and URL in its text, unlike the errors built from an
    // endpoint's answer.
    sendTokenRequest(settings_, "http://127.0.0.1:1/t", {});
    ADD_FAILURE() << "no error";
  } catch (const net::TransportError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("POST \"http://127.0.0.1:1/t\"")) << e.what();
  }
}

TEST_F(TokenEndpointTest, RequestFieldsPerMode) {
  // Enough for both exchange and refresh to succeed, so the rows are free to look at the request
  // alone.
  answer(200, R"({"access_token":"at","expires_in":60})");
  const std::string scopes = kScopes;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* path;
    Fields want;
  };
  // Direct mode sends client_id, even when empty, and grant_type, and adds client_secret when
  // there is one. Broker mode sends none of these, even when the caller passes them, but adds
  // session_token or instance_token. Those two are left out in direct mode, as the
  // "ignored-session" and "inst" arguments show.
  const Case cases[] = {
      {"exchange, direct, public client",
       [&] { exchangeCode(settings_, "cid", "", "the-code", "the-verifier", "ignored-session"); },
       "/tenant-x/oauth2/v2.0/token",
       {{"client_id", "cid"},
        {"code", "the-code"},
        {"code_verifier", "the-verifier"},
        {"grant_type", "authorization_code"},
        {"redirect_uri", "http://localhost:8765/callback"},
        {"scope", scopes}}},
      {"exchange, direct, with secret",
       [&] { exchangeCode(settings_, "cid", "s3cret", "the-code", "the-verifier", ""); },
       "/tenant-x/oauth2/v2.0/token",
       {{"client_id", "cid"},
        {"client_secret", "s3cret"},
        {"code", "the-code"},
        {"code_verifier", "the-verifier"},
        {"grant_type", "authorization_code"},
        {"redirect_uri", "http://localhost:8765/callback"},
        {"scope", scopes}}},
      {"exchange, broker",
       [&] { exchangeCode(brokered_, "cid", "s3cret", "the-code", "the-verifier", "sess"); },
       "/broker/token",
       {{"code", "the-code"},
        {"code_verifier", "the-verifier"},
        {"redirect_uri", "http://localhost:8765/callback"},
        {"scope", scopes},
        {"session_token", "sess"}}},
      {"refresh, direct, public client",
       [&] { refreshTokens(settings_, "cid", "", "old-rt", "inst"); },
       "/tenant-x/oauth2/v2.0/token",
       {{"client_id", "cid"}, {"grant_type", "refresh_token"}, {"refresh_token", "old-rt"}, {"scope", scopes}}},
      {"refresh, direct, with secret",
       [&] { refreshTokens(settings_, "", "s3cret", "old-rt", ""); },
       "/tenant-x/oauth2/v2.0/token",
       {{"client_id", ""},
        {"client_secret", "s3cret"},
        {"grant_type", "refresh_token"},
        {"refresh_token", "old-rt"},
        {"scope", scopes}}},
      {"refresh, broker, empty instance token still sent",
       [&] { refreshTokens(brokered_, "cid", "s3cret", "old-rt", ""); },
       "/broker/refresh",
       {{"instance_token", ""}, {"refresh_token", "old-rt"}, {"scope", scopes}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With the record emptied first, a size of one proves that this call made exactly one request,
    // and last() can't return one from an earlier row.
    server_.clearRequests();
    c.call();
    ASSERT_EQ(server_.requests().size(), 1u);
    EXPECT_EQ(last().path, c.path);
    EXPECT_EQ(formOf(last().body), c.want);
  }
}

TEST_F(TokenEndpointTest, FetchProfile) {
  answer(200, R"({"id":"u1","userPrincipalName":"ada@example.com","mail":"ada@mail.example","displayName":"Ada"})");
  const profile p = fetchProfile(settings_, "the-access-token");
  EXPECT_EQ(p.ID, "u1");
  EXPECT_EQ(p.UserPrincipalName, "ada@example.com");
  EXPECT_EQ(p.Mail, "ada@mail.example");
  EXPECT_EQ(p.DisplayName, "Ada");
  EXPECT_EQ(last().method, "GET");
  EXPECT_EQ(last().path, "/graph/me");
  EXPECT_EQ(last().header("Authorization"), "Bearer the-access-token");
  EXPECT_EQ(last().header("Accept"), "application/json");

  // Profile errors follow the same 200-byte limit as token errors: 300 bytes come out as 200 and
  // an ellipsis.
  answer(403, std::string(300, 'y'));
  try {
    fetchProfile(settings_, "t");
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "profile endpoint 403: " + std::string(200, 'y') + "…");
  }
}

TEST(ExpiryAfter, SaturatesInsteadOfOverflowing) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Ordinary sums stay exact, and a negative lifetime gives a time in the past: 1000 - 100 = 900.
  // Adding 1000 to the largest value, or -1000 to the smallest, would leave the 64-bit range, so
  // the result must stay at the limit.
  EXPECT_EQ(expiryAfter(1000, 3600), 4600);
  EXPECT_EQ(expiryAfter(1000, -100), 900);
  EXPECT_EQ(expiryAfter(1000, kMax), kMax);
  EXPECT_EQ(expiryAfter(-1000, kMin), kMin);
}

}  // namespace
}  // namespace velmora::auth
