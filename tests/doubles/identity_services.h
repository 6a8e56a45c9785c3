#pragma once
// Stand-ins for the services a sign-in talks to, on one fixed loopback port
// (test builds of velmora have their URLs compiled in):
//   /<tenant>/oauth2/v2.0/authorize  the identity platform's authorize page: it
//       remembers the PKCE challenge and redirects to the redirect URI with a code;
//   /<tenant>/oauth2/v2.0/token      its token endpoint: it checks the code, the
//       redirect URI, the client ID and the PKCE verifier, and renews with
//       refresh tokens, answering invalid_grant for anything it did not issue;
//   /broker/token, /broker/refresh   the token broker, which checks the session
//       token and the instance token and otherwise works like the token endpoint;
//   /v1.0/me                         Graph's profile of the access token's user.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "doubles/server.h"

namespace velmora::doubles {

class IdentityServices : public TestServer {
 public:
  static constexpr int kPort = 18761;
  static constexpr const char* kClientID = "e2e-client-id";
  static constexpr const char* kSessionToken = "e2e-session-token";

  // A Graph user as /me returns it; empty fields are left out of the answer.
  struct User {
    std::string id;
    std::string userPrincipalName;
    std::string mail;
    std::string displayName;
  };

  // Tokens issued by the services.
  struct Tokens {
    std::string accessToken;
    std::string refreshToken;
    std::string instanceToken;
  };

  explicit IdentityServices(int port = kPort);
  // Stops serving before this object's members go: a request still in flight
  // (one the program gave up on) must not run its handler on a half-destroyed double.
  ~IdentityServices() override { stop(); }

  // The user that the next codes are issued for.
  void signInAs(User user);
  // Issues tokens for user directly, as an earlier sign-in would have.
  Tokens issue(const User& user, bool withInstanceToken = false);
  // Makes refresh_token unusable (answers invalid_grant).
  void revoke(const std::string& refreshToken);

  // The query the authorize page appends to the redirect URI, given the code it
  // issued and the state it received; by default "code=<code>&state=<state>".
  void setCallbackQuery(std::function<std::string(const std::string& code, const std::string& state)> query);
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // Every token and broker request is answered with this status, body and
  // headers; status 0 answers them as usual again.
  void failTokenRequests(int status, std::string body, Headers headers = {});
  // The same for the profile (/v1.0/me).
  void failProfileRequests(int status, std::string body, Headers headers = {});
  // Whether a refresh answer carries a new refresh token (the old one then stops working).
  void setRotateRefreshTokens(bool rotate);
  // How long each token and broker request takes.
  void setTokenDelay(std::chrono::milliseconds delay);

  // The recorded requests whose path is path.
  std::vector<RecordedRequest> requestsTo(const std::string& path) const;
  // The verifiers of every code redeemed, so tests can check they were never shown.
  std::vector<std::string> redeemedVerifiers() const;

 private:
  struct IssuedCode {
    std::string challenge;
    std::string clientID;
    std::string redirectURI;
    User user;
    bool used = false;
  };
  struct Grant {
    User user;
    std::string instanceToken;  // empty outside the broker
  };

  void authorize(const httplib::Request& req, httplib::Response& res);
  void token(const httplib::Request& req, httplib::Response& res);
  void brokerToken(const httplib::Request& req, httplib::Response& res);
  void brokerRefresh(const httplib::Request& req, httplib::Response& res);
  void me(const httplib::Request& req, httplib::Response& res);

  // With mutex_ held: answers a code redemption; clientID empty means "not checked".
  void redeem(const std::map<std::string, std::string>& form, bool broker, httplib::Response& res);
  // With mutex_ held: answers a refresh.
  void renew(const std::string& refreshToken, const std::string* instanceToken, httplib::Response& res);
  // With mutex_ held: issues and answers tokens.
  void answerTokens(const User& user, bool broker, const std::string& keepRefreshToken, httplib::Response& res);
  // An answer put in place of the usual one; status 0 for none.
  struct Injected {
    int status = 0;
    std::string body;
    Headers headers;
  };
  // With mutex_ held: answers with the injected answer, if any; true when answered.
  static bool injected(const Injected& answer, httplib::Response& res);
  Tokens issueLocked(const User& user, bool withInstanceToken);

  mutable std::mutex mutex_;
  User next_;
  int counter_ = 0;
  std::map<std::string, IssuedCode> codes_;
  std::map<std::string, User> accessTokens_;
  std::map<std::string, Grant> refreshTokens_;
  std::vector<std::string> verifiers_;
  std::function<std::string(const std::string&, const std::string&)> callbackQuery_;
  Injected tokenFailure_;
  Injected profileFailure_;
  bool rotate_ = true;
  std::chrono::milliseconds delay_{0};
};

}  // namespace velmora::doubles
