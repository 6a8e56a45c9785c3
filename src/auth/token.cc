#include "auth/token.h"

#include <chrono>
#include <utility>
#include <limits>

#include "auth/endpoints.h"
#include "auth/settings.h"
#include "json/reader.h"
#include "support/error.h"
#include "support/text.h"
#include "support/url.h"

namespace velmora::auth {
namespace {

// The one member of an error answer that changes our message.
struct ErrorAnswer {
  std::string error;
};

}  // namespace
}  // namespace velmora::auth

namespace velmora::json {
// Stands between the two unnamed namespaces because a specialization belongs in velmora::json and
// must be declared before isInvalidGrant decodes with it.
template <>
struct Record<auth::ErrorAnswer> {
  static constexpr auto fields = std::make_tuple(field("error", "error", &auth::ErrorAnswer::error));
};
}  // namespace velmora::json

namespace velmora::auth {
namespace {

constexpr size_t kShownBodyBytes = 200;
constexpr std::size_t kTokenAnswerLimit = std::size_t{1} << 20;

bool isInvalidGrant(const std::string& body) {
  ErrorAnswer answer;
  try {
    json::decode(body, answer);
  } catch (const support::Error&) {
    return false;  // not a JSON object with a text "error": shown as it is
  }
  return answer.error == "invalid_grant";
}

// An answer that stored as it is would leave the account without a usable token,
// or put a header together from a token's text.
void checkTokens(const tokenResponse& tokens) {
  if (tokens.AccessToken.empty()) throw support::Error("token endpoint answer has no access_token");
  const std::pair<const char*, const std::string*> members[] = {{"access_token", &tokens.AccessToken},
                                                                {"refresh_token", &tokens.RefreshToken},
                                                                {"instance_token", &tokens.InstanceToken}};
  for (const auto& [name, value] : members) {
    if (support::holdsControlCharacter(*value)) {
      throw support::Error(std::string("token endpoint answer's ") + name + " holds a control character");
    }
  }
}

}  // namespace

std::int64_t expiryAfter(std::int64_t now, std::int64_t expiresIn) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Compares by subtraction so that the test itself cannot overflow: with now = 1000 and expiresIn
  // = kMax the right side is 0, 1000 is greater, and kMax is returned. The next line mirrors this
  // for negative values.
  if (expiresIn > 0 && now > kMax - expiresIn) return kMax;
  if (expiresIn < 0 && now < kMin - expiresIn) return kMin;
  return now + expiresIn;
}

net::HttpClient tokenClient(const Settings& settings) {
  return net::HttpClient(net::ClientOptions{
      .timeout = std::chrono::seconds(15), .network = settings.network, .answerLimit = kTokenAnswerLimit});
}

std::string cutBody(std::string_view body) {
  return support::truncate(body, kShownBodyBytes);
}

tokenResponse sendTokenRequest(const Settings& settings, const std::string& url,
                               const std::multimap<std::string, std::string>& fields) {
  net::Request request;
  request.deadline = settings.deadline;
  request.method = "POST";
  request.url = url;
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = support::encodeQuery(fields);
  const net::Response response = tokenClient(settings).send(request);
  if (response.status == 200) {
    tokenResponse tokens;
    json::decode(response.body, tokens);
    checkTokens(tokens);
    return tokens;
  }
  if (isInvalidGrant(response.body)) {
    throw support::Error("session expired or refresh token invalidated — run: velmora auth login");
  }
  throw support::Error("token endpoint " + std::to_string(response.status) + ": " + cutBody(response.body));
}

tokenResponse exchangeCode(const Settings& settings, const std::string& clientID, const std::string& clientSecret,
                           const std::string& code, const std::string& verifier, const std::string& sessionToken) {
  const std::string& brokerURL = settings.brokerURL;
  std::multimap<std::string, std::string> fields{
      {"code", code},
      {"redirect_uri", kRedirectURI},
      {"code_verifier", verifier},
      {"scope", kScopes},
  };
  if (!brokerURL.empty()) {
    fields.emplace("session_token", sessionToken);
    return sendTokenRequest(settings, brokerURL + "/token", fields);
  }
  fields.emplace("grant_type", "authorization_code");
  fields.emplace("client_id", clientID);
  if (!clientSecret.empty()) fields.emplace("client_secret", clientSecret);
  return sendTokenRequest(settings, tokenURL(settings), fields);
}

}  // namespace velmora::auth
