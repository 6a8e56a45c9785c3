#pragma once
// Requests to the token endpoint or the token broker, shared by the sign-in
// and the refresh, and the code exchange of the sign-in.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "auth/settings.h"
#include "json/fields.h"
#include "net/http.h"
#include "support/deadline.h"

namespace velmora::auth {

// The token endpoint's or the broker's answer.
struct tokenResponse {
  std::string AccessToken;
  std::string RefreshToken;
  std::int64_t ExpiresIn = 0;  // seconds
  std::string TokenType;
  std::string InstanceToken;  // only the broker sends it
};

// The moment expiresIn seconds after now, in seconds since 1970; an answer's
// absurd expires_in saturates instead of overflowing.
std::int64_t expiryAfter(std::int64_t now, std::int64_t expiresIn);

// The client of token and profile requests: 15 seconds per request, whole
// exchange included, answers of at most 1 MiB, the settings' network, on the
// shared connection pool.
net::HttpClient tokenClient(const Settings& settings);

// body as shown in a message: its first 200 bytes followed by "…" when longer
// (the cut may split a multi-byte character).
std::string cutBody(std::string_view body);

// POSTs the fields form-encoded to url and reads the answer: status 200 gives
// the decoded tokens. A redirect to another origin is not followed (the form
// holds secrets). Throws the transport or decoding error unchanged, "session
// expired or refresh token invalidated — run: velmora auth login" for an
// "invalid_grant" answer, "token endpoint answer has no access_token", "token
// endpoint answer's <member> holds a control character" for a token that could
// break a header, else "token endpoint %d: %s" with the cut body. The request
// ends by the settings' deadline when they give one.
tokenResponse sendTokenRequest(const Settings& settings, const std::string& url,
                               const std::multimap<std::string, std::string>& fields);

// Trades an authorization code for tokens: at the broker's "/token" with the
// session token when the settings name a broker (no client ID or secret sent),
// otherwise at the token endpoint (client_secret only when secret is not empty).
tokenResponse exchangeCode(const Settings& settings, const std::string& clientID, const std::string& clientSecret,
                           const std::string& code, const std::string& verifier, const std::string& sessionToken);

}  // namespace velmora::auth

namespace velmora::json {

template <>
struct Record<auth::tokenResponse> {
  static constexpr auto fields =
      std::make_tuple(field("AccessToken", "access_token", &auth::tokenResponse::AccessToken),
                      field("RefreshToken", "refresh_token", &auth::tokenResponse::RefreshToken),
                      field("ExpiresIn", "expires_in", &auth::tokenResponse::ExpiresIn),
                      field("TokenType", "token_type", &auth::tokenResponse::TokenType),
                      field("InstanceToken", "instance_token", &auth::tokenResponse::InstanceToken));
};

}  // namespace velmora::json
