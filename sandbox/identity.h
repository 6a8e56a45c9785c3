#pragma once
// The sandbox's identity platform: an authorize page that signs the demo user
// in at once and redirects to the loopback callback with a code, a token
// endpoint that redeems codes (checking PKCE S256) and refresh tokens, and the
// check of the bearer tokens it issued.

#include <map>
#include <string>

#include "sandbox/http.h"
#include "sandbox/times.h"

namespace velmora::sandbox {

class Identity {
 public:
  Identity(std::string clientId, Seconds tokenLifetime);

  const std::string& clientId() const { return clientId_; }

  // GET /<tenant>/oauth2/v2.0/authorize
  Response authorize(const Request& request, Seconds now);
  // POST /<tenant>/oauth2/v2.0/token
  Response token(const Request& request, Seconds now);

  enum class Check { kValid, kMissing, kUnknown, kExpired };
  // Judges the request's Authorization header.
  Check check(const Request& request, Seconds now) const;

 private:
  struct Code {
    std::string challenge;
    std::string redirectUri;
    std::string scope;
    Seconds issued = 0;
    bool used = false;
  };
  struct Grant {
    std::string scope;
  };

  Response issueTokens(const std::string& scope, Seconds now);

  std::string clientId_;
  Seconds lifetime_;
  std::map<std::string, Code> codes_;
  std::map<std::string, Seconds> accessTokens_;  // token -> expiry
  std::map<std::string, Grant> refreshTokens_;
};

// Whether a redirect URI is one the demo application registered: http on a
// loopback host, any port, path "/callback".
bool registeredRedirect(const std::string& uri);

}  // namespace velmora::sandbox
