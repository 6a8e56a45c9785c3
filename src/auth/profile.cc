#include "auth/profile.h"

#include "auth/endpoints.h"
#include "auth/token.h"
#include "json/reader.h"
#include "support/error.h"

namespace velmora::auth {

profile fetchProfile(const Settings& settings, const std::string& accessToken) {
  net::Request request;
  request.method = "GET";
  request.url = profileURL(settings);
  request.headers = {{"Authorization", "Bearer " + accessToken}, {"Accept", "application/json"}};
  // The token may go to this origin alone; a redirect elsewhere is refused.
  const net::Response response = tokenClient(settings).send(request);
  if (response.status != 200) {
    throw support::Error("profile endpoint " + std::to_string(response.status) + ": " + cutBody(response.body));
  }
  profile p;
  json::decode(response.body, p);
  return p;
}

}  // namespace velmora::auth
