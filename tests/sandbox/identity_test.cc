// The sandbox's identity platform and its check of bearer tokens.

#include <gtest/gtest.h>

#include <thread>

#include "sandbox/client.h"
#include "support/crypto.h"

namespace velmora::sandbox::testing {
namespace {

// Checks the sandbox's authorize and token endpoints and the way its Graph side judges bearer
// tokens. Several tests start from a valid authorize query or redemption form and alter one thing,
// so a refusal can be traced to that change. A code obtained from the authorize redirect is handed
// to the token endpoint with the verifier behind its challenge. Clients built here on the
// fixture's port hold no token until one is set or signIn is called, unlike the fixture's own
// client.
std::map<std::string, std::string> goodAuthorize(const std::string& challenge) {
  return {{"client_id", kDemoClientId}, {"code_challenge", challenge}, {"code_challenge_method", "S256"},
          {"prompt", "select_account"}, {"redirect_uri", kRedirect},   {"response_type", "code"},
          {"scope", kScopes},           {"state", "state-123"}};
}

// Each object makes a fresh pair. Members are initialised in the order they are declared, so
// verifier has to stay above challenge, which is computed from it.
struct Pkce {
  std::string verifier = support::base64UrlNoPad(support::randomBytes(48));
  std::string challenge = support::base64UrlNoPad(support::sha256(verifier));
};

// Builds the form that trades a code for tokens. Its client and redirect URI match those of
// goodAuthorize, so it is accepted as long as the code and verifier belong together.
std::map<std::string, std::string> redeem(const std::string& code, const std::string& verifier) {
  return {{"client_id", kDemoClientId},        {"code", code}, {"code_verifier", verifier},
          {"grant_type", "authorization_code"}, {"redirect_uri", kRedirect}, {"scope", kScopes}};
}

TEST(SandboxIdentity, AuthorizeRedirectsToTheCallbackWithACodeAndTheState) {
  Fixture f;
  Client c(f.port());
  Pkce pkce;
  int status = 0;
  const auto back = c.authorize(goodAuthorize(pkce.challenge), &status);
  EXPECT_EQ(status, 302);
  // The @base entry is the redirect address up to the question mark, put there by
  // Client::authorize beside the query parameters.
  EXPECT_EQ(back.at("@base"), kRedirect);
  EXPECT_EQ(back.at("state"), "state-123");
  EXPECT_FALSE(back.at("code").empty());
}

TEST(SandboxIdentity, AuthorizeRefusesWhatTheRegistrationDoesNotAllow) {
  struct Case {
    const char* name;
    const char* key;
    const char* value;
    int status;            // 400: an error page; 302: an error sent back to the callback
    const char* error;     // the callback's "error" for 302
  };
  // In the first three cases the client or the redirect URI itself is wrong, so there is no
  // accepted address to send an error to and a 400 is expected. The others keep both valid, and
  // the error travels back to the callback.
  const Case cases[] = {
      {"unknown application", "client_id", "00000000-0000-0000-0000-000000000000", 400, ""},
      {"foreign redirect", "redirect_uri", "https://attacker.example/callback", 400, ""},
      {"loopback on another path", "redirect_uri", "http://localhost:8765/other", 400, ""},
      {"plain PKCE", "code_challenge_method", "plain", 302, "invalid_request"},
      {"no challenge", "code_challenge", "", 302, "invalid_request"},
      {"token flow", "response_type", "token", 302, "unsupported_response_type"},
      {"unknown scope", "scope", "openid Files.ReadWrite.All", 302, "invalid_scope"},
  };
  Fixture f;
  Client c(f.port());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto params = goodAuthorize(Pkce().challenge);
    // Replaces one entry of an otherwise valid query, leaving that parameter as the cause of the
    // refusal.
    params[k.key] = k.value;
    int status = 0;
    const auto back = c.authorize(params, &status);
    EXPECT_EQ(status, k.status);
    if (k.status == 302) {
      EXPECT_EQ(back.at("error"), k.error);
      // The state comes back with an error too, so the application can match the answer to its
      // request.
      EXPECT_EQ(back.at("state"), "state-123");
      EXPECT_EQ(back.count("code"), 0U);
    }
  }
}

TEST(SandboxIdentity, TokenEndpointChecksTheCodeAndItsVerifier) {
  Fixture f;
  Client c(f.port());
  {
    SCOPED_TRACE("a verifier that does not hash to the challenge");
    Pkce pkce;
    const auto back = c.authorize(goodAuthorize(pkce.challenge));
    // The second Pkce object has its own random verifier, so it does not fit the challenge the
    // code was issued for.
    const Reply r = c.tokenRequest(redeem(back.at("code"), Pkce().verifier));
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.text({"error"}), "invalid_grant");
    EXPECT_EQ(r.text({"access_token"}), "");
  }
  {
    SCOPED_TRACE("a code redeemed twice");
    Pkce pkce;
    const auto back = c.authorize(goodAuthorize(pkce.challenge));
    EXPECT_EQ(c.tokenRequest(redeem(back.at("code"), pkce.verifier)).status, 200);
    // The form is the same as in the successful request before it, so only the reuse of the code
    // can cause the refusal.
    const Reply again = c.tokenRequest(redeem(back.at("code"), pkce.verifier));
    EXPECT_EQ(again.status, 400);
    EXPECT_EQ(again.text({"error"}), "invalid_grant");
  }
  {
    SCOPED_TRACE("another redirect URI than the authorize request's");
    Pkce pkce;
    auto form = redeem(c.authorize(goodAuthorize(pkce.challenge)).at("code"), pkce.verifier);
    // The form is valid apart from this address, which differs from the one in the authorize
    // request only by its port.
    form["redirect_uri"] = "http://localhost:9999/callback";
    EXPECT_EQ(c.tokenRequest(form).text({"error"}), "invalid_grant");
  }
  {
    SCOPED_TRACE("a client secret from a public client");
    Pkce pkce;
    auto form = redeem(c.authorize(goodAuthorize(pkce.challenge)).at("code"), pkce.verifier);
    form["client_secret"] = "s3cret";
    const Reply r = c.tokenRequest(form);
    // A refused client is answered with 401 and invalid_client, unlike the 400 given for a bad
    // code or verifier.
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.text({"error"}), "invalid_client");
  }
  {
    SCOPED_TRACE("the right verifier");
    Pkce pkce;
    // The counterpart to the refusals above: with nothing altered, the same helpers must yield
    // tokens.
    const Reply r = c.tokenRequest(redeem(c.authorize(goodAuthorize(pkce.challenge)).at("code"), pkce.verifier));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.text({"token_type"}), "Bearer");
    EXPECT_EQ(r.at({"expires_in"}), json::Value(3600));
    EXPECT_FALSE(r.text({"access_token"}).empty());
    EXPECT_FALSE(r.text({"refresh_token"}).empty());
  }
}

TEST(SandboxIdentity, RefreshTokensRenewAccess) {
  Fixture f;
  Client c(f.port());
  const Tokens first = c.signIn();
  const Reply renewed = c.tokenRequest({{"client_id", kDemoClientId},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", first.refresh},
                                        {"scope", kScopes}});
  ASSERT_EQ(renewed.status, 200) << renewed.body;
  const std::string access = renewed.text({"access_token"});
  // Renewal has to issue a new access token and not hand back the first one.
  EXPECT_NE(access, first.access);
  // signIn left the first token in the client, so it is replaced here to make the next request
  // prove that the renewed one works.
  c.token = access;
  EXPECT_EQ(c.get("/me").text({"userPrincipalName"}), "dana.whitfield@larkspur.example");

  const Reply refused = c.tokenRequest({{"client_id", kDemoClientId},
                                        {"grant_type", "refresh_token"},
                                        {"refresh_token", "not-issued-here"},
                                        {"scope", kScopes}});
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.text({"error"}), "invalid_grant");
}

TEST(SandboxIdentity, GraphAcceptsOnlyTheTokensItIssued) {
  Fixture f;
  struct Case {
    const char* name;
    // A std::string and not a literal, because the last case joins in a token that is known only
    // at run time.
    std::string authorization;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {"no header", "", 401, "Access token is empty."},
      {"a token from elsewhere", "Bearer eyJ0eXAiOiJKV1QiLCJhbGciOiJub25lIn0.e30.", 401,
       "Access token validation failure. The token was not issued by this identity platform."},
      {"basic credentials", "Basic ZGFuYTpwdw==", 401,
       "Access token validation failure. The token was not issued by this identity platform."},
      {"the issued token", "Bearer " + f.client().token, 200, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new client holds no token, so send adds no header of its own and the first case really
    // goes out without one.
    Client c(f.port());
    httplib::Headers headers;
    if (!k.authorization.empty()) headers.emplace("Authorization", k.authorization);
    const Reply r = c.get("/me/messages?%24top=1", headers);
    EXPECT_EQ(r.status, k.status);
    if (k.status == 401) {
      EXPECT_EQ(r.errorCode(), "InvalidAuthenticationToken");
      EXPECT_EQ(r.text({"error", "message"}), k.message);
    }
  }
}

TEST(SandboxIdentity, ExpiredAccessTokensAreRefused) {
  // The service is set up by hand because the token lifetime has to be given before it starts, and
  // Fixture offers no way to pass one.
  Options o;
  o.port = 0;
  o.tokenLifetime = 1;
  Service service(o);
  service.start();
  Client c(service.port());
  c.signIn();
  // Has to run within the one-second lifetime, and shows that the later refusal comes from the
  // passing of time.
  EXPECT_EQ(c.get("/me").status, 200);
  // Waits more than a full second beyond the lifetime of 1, which leaves room for times that are
  // counted in whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  const Reply r = c.get("/me");
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(r.text({"error", "message"}), "Lifetime validation failed, the token is expired.");
}

TEST(SandboxIdentity, ProfileIsTheDemoUser) {
  Fixture f;
  const Reply me = f.client().get("/me");
  ASSERT_EQ(me.status, 200);
  EXPECT_EQ(me.text({"userPrincipalName"}), "dana.whitfield@larkspur.example");
  EXPECT_EQ(me.text({"mail"}), "dana.whitfield@larkspur.example");
  EXPECT_EQ(me.text({"displayName"}), "Dana Whitfield");
  EXPECT_FALSE(me.text({"id"}).empty());
}

}  // namespace
}  // namespace velmora::sandbox::testing
