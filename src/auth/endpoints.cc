#include "auth/endpoints.h"

#include <map>

#include "auth/settings.h"
#include "support/url.h"

namespace velmora::auth {

std::string authorizeURL(const Settings& settings, const std::string& clientID, const std::string& challenge, const std::string& state) {
  const std::multimap<std::string, std::string> query{
      {"client_id", clientID},
      {"code_challenge", challenge},
      {"code_challenge_method", "S256"},
      {"prompt", "select_account"},
      {"redirect_uri", kRedirectURI},
      {"response_type", "code"},
      {"scope", kScopes},
      {"state", state},
  };
  return settings.authorityURL + settings.tenant + "/oauth2/v2.0/authorize?" + support::encodeQuery(query);
}

std::string tokenURL(const Settings& settings) { return settings.authorityURL + settings.tenant + "/oauth2/v2.0/token"; }

std::string profileURL(const Settings& settings) { return settings.graphURL + "/me"; }

}  // namespace velmora::auth
