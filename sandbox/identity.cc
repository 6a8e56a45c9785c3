/*
 * Runs an OAuth 2.0 authorization code flow with PKCE for one client and keeps its results in
 * memory. authorize() validates the query and stores a code with its challenge, redirect URI and
 * scope; token() must later present the same redirect URI and a verifier that hashes to that
 * challenge. Both grants of token() end in issueTokens(), which records the access token that
 * check() looks up on later requests. The three maps are the shared state, nothing here erases
 * their entries, and time enters as the caller's now.
 */
#include "sandbox/identity.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "json/writer.h"
#include "sandbox/mail.h"
#include "support/crypto.h"
#include "support/url.h"

namespace velmora::sandbox {
namespace {

// In seconds. token() compares with >, so a code issued at 1000 is still accepted at 1600 and
// refused at 1601.
constexpr Seconds kCodeLifetime = 600;

// The argument counts random bytes, not characters: 32 bytes become 43 characters of text, 48
// become 64. The base64url alphabet lets the result stand in a URL or header as it is.
std::string random(size_t bytes) { return support::base64UrlNoPad(support::randomBytes(bytes)); }

std::string firstOf(const std::vector<std::pair<std::string, std::string>>& pairs, const char* name) {
  return support::firstValue(pairs, name);
}

// The token endpoint's error shape, where "error" is a plain string with its description beside
// it, unlike the nested error object that Graph calls answer with.
Response oauthError(int status, const std::string& error, const std::string& description) {
  return jsonResponse(status, Object{{"error", error},
                                     {"error_description", description},
                                     {"error_codes", Array{}},
                                     {"timestamp", isoZ(nowSeconds())}});
}

// The text goes into the markup unescaped, so callers must pass request values through htmlText()
// first.
Response page(int status, const std::string& text) {
  Response r;
  r.status = status;
  r.contentType = "text/html; charset=utf-8";
  r.body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Sign in - velmora sandbox</title></head>"
           "<body><h1>Sign-in failed</h1><p>" +
           text + "</p></body></html>\n";
  return r;
}

// The scopes an application may ask of this sandbox.
bool knownScope(const std::string& scope) {
  // Entries must be written in lower case, because the lookup folds the asked scope and not the
  // set.
  static const std::set<std::string> kScopes = {
      "openid", "profile", "email", "offline_access", "user.read", "mail.read", "mail.readwrite", "mail.send",
      "calendars.read", "calendars.readwrite", "contacts.read", "contacts.readwrite", "tasks.read",
      "tasks.readwrite", "mailboxsettings.read", "mailboxsettings.readwrite",
      "https://graph.microsoft.com/.default"};
  return kScopes.count(lower(scope)) != 0;
}

// Splits at spaces only and drops empty pieces, so "a  b " gives "a" and "b", and a blank string
// gives an empty list. authorize() relies on that to detect a missing scope.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

Response redirect(const std::string& location) {
  Response r;
  r.status = 302;
  // The answer has no body, so the default JSON content type is removed.
  r.contentType.clear();
  r.headers.emplace_back("Location", location);
  return r;
}

}  // namespace

// Accepts a loopback host, an optional port and exactly "/callback". For localhost with
// ":8400/callback" left over, the digit loop stops at index 5 and "/callback" remains. A longer
// host name that merely starts with "localhost" leaves its extra letters in the rest and fails the
// comparison, as does a query string or a trailing slash.
bool registeredRedirect(const std::string& uri) {
  for (const char* host : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
    const std::string h = host;
    if (uri.rfind(h, 0) != 0) continue;
    std::string rest = uri.substr(h.size());
    if (!rest.empty() && rest[0] == ':') {
      size_t i = 1;
      while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i]))) ++i;
      // A colon without digits after it is not a port.
      if (i == 1) return false;
      rest = rest.substr(i);
    }
    return rest == "/callback";
  }
  return false;
}

Identity::Identity(std::string clientId, Seconds tokenLifetime)
    : clientId_(std::move(clientId)), lifetime_(tokenLifetime) {}

// The order of checks matters: client and redirect URI come first and fail with a page, because
// until both hold there is no address the browser may be sent to. Later failures go back to the
// application through refuse.
Response Identity::authorize(const Request& r, Seconds now) {
  const auto& q = r.query;
  const std::string clientId = firstOf(q, "client_id");
  const std::string redirectUri = firstOf(q, "redirect_uri");
  if (clientId != clientId_) {
    return page(400, "AADSTS700016: Application with identifier '" + htmlText(clientId) +
                         "' was not found in the directory 'Larkspur Labs (sandbox)'.");
  }
  if (!registeredRedirect(redirectUri)) {
    return page(400, "AADSTS50011: The redirect URI '" + htmlText(redirectUri) +
                         "' specified in the request does not match the redirect URIs configured for the "
                         "application '" + htmlText(clientId_) + "'.");
  }
  const std::string state = firstOf(q, "state");
  // Sends the error to the callback together with the caller's state, so the application can match
  // it to its request. Appending "?" is correct because registeredRedirect() lets through no URI
  // that already has a query.
  auto refuse = [&](const std::string& error, const std::string& description) {
    std::multimap<std::string, std::string> back{{"error", error}, {"error_description", description}};
    if (!state.empty()) back.emplace("state", state);
    return redirect(redirectUri + "?" + support::encodeQuery(back));
  };
  if (firstOf(q, "response_type") != "code") {
    return refuse("unsupported_response_type", "AADSTS70005: response_type '" + firstOf(q, "response_type") +
                                                   "' is not enabled for the client.");
  }
  const std::string challenge = firstOf(q, "code_challenge");
  if (firstOf(q, "code_challenge_method") != "S256") {
    return refuse("invalid_request", "AADSTS501481: The sandbox requires PKCE with code_challenge_method S256.");
  }
  // A SHA-256 digest is 32 bytes, which is 43 base64url characters without padding, so a shorter
  // challenge could never match the hash computed in token().
  if (challenge.size() < 43 || challenge.size() > 128) {
    return refuse("invalid_request", "AADSTS501491: Invalid size of Code_Challenge parameter.");
  }
  const std::string scope = firstOf(q, "scope");
  if (words(scope).empty()) {
    return refuse("invalid_request", "AADSTS900144: The request body must contain the following parameter: 'scope'.");
  }
  for (const auto& s : words(scope)) {
    if (!knownScope(s)) {
      return refuse("invalid_scope", "AADSTS70011: The provided value for the input parameter 'scope' is not valid. "
                                     "The scope " + s + " is not valid.");
    }
  }
  const std::string code = "0.Sbx" + random(32);
  // The challenge, redirect URI and issue time are kept because token() checks the redemption
  // against them; the scope serves as the default when the token request names none.
  codes_[code] = Code{challenge, redirectUri, scope, now, false};
  std::multimap<std::string, std::string> back{{"code", code}, {"session_state", random(12)}};
  if (!state.empty()) back.emplace("state", state);
  return redirect(redirectUri + "?" + support::encodeQuery(back));
}

// Shared end of both grants. The access token is stored with its absolute expiry, while the client
// is told the lifetime in seconds.
Response Identity::issueTokens(const std::string& scope, Seconds now) {
  const std::string access = "sbx_at." + random(32);
  accessTokens_[access] = now + lifetime_;
  Object body{{"token_type", "Bearer"},
              {"scope", scope},
              {"expires_in", lifetime_},
              {"ext_expires_in", lifetime_},
              {"access_token", access}};
  // Lower-cased for the search only; the response and the stored grant keep the scope as it was
  // written. Without offline_access the client gets no refresh token.
  const auto list = words(lower(scope));
  if (std::find(list.begin(), list.end(), "offline_access") != list.end()) {
    const std::string refresh = "sbx_rt." + random(48);
    refreshTokens_[refresh] = Grant{scope};
    body["refresh_token"] = refresh;
  }
  Response r = jsonResponse(200, body);
  // Token responses must not be kept by caches.
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// Checks run from the general to the particular: form encoding, grant type, client, then the rules
// of the grant. Each failure returns at once, and no token is stored before every check of its
// grant has passed.
Response Identity::token(const Request& r, Seconds now) {
  // A prefix match, so that a parameter such as "; charset=utf-8" after the media type is
  // accepted.
  if (lower(r.header("content-type")).rfind("application/x-www-form-urlencoded", 0) != 0) {
    return oauthError(400, "invalid_request",
                      "AADSTS900144: The request body must contain the following parameter: 'grant_type'.");
  }
  const auto form = support::parseQuery(r.body);
  const std::string grant = firstOf(form, "grant_type");
  if (grant.empty()) {
    return oauthError(400, "invalid_request",
                      "AADSTS900144: The request body must contain the following parameter: 'grant_type'.");
  }
  const std::string clientId = firstOf(form, "client_id");
  if (clientId.empty()) {
    return oauthError(400, "invalid_request",
                      "AADSTS900144: The request body must contain the following parameter: 'client_id'.");
  }
  if (clientId != clientId_) {
    return oauthError(400, "unauthorized_client", "AADSTS700016: Application with identifier '" + clientId +
                                                      "' was not found in the directory 'Larkspur Labs (sandbox)'.");
  }
  // The client is a public one, which proves itself by PKCE and has no secret, so presenting a
  // credential is refused instead of ignored.
  if (!firstOf(form, "client_secret").empty() || !firstOf(form, "client_assertion").empty()) {
    return oauthError(401, "invalid_client",
                      "AADSTS700025: Client is public so neither 'client_assertion' nor 'client_secret' should be "
                      "presented.");
  }
  if (grant == "authorization_code") {
    const std::string codeText = firstOf(form, "code");
    if (codeText.empty()) {
      return oauthError(400, "invalid_request",
                        "AADSTS900144: The request body must contain the following parameter: 'code'.");
    }
    const auto it = codes_.find(codeText);
    // Unknown and expired codes get the same answer. Expiry is tested before reuse, so a redeemed
    // code that is also too old reports expiry.
    if (it == codes_.end() || now - it->second.issued > kCodeLifetime) {
      return oauthError(400, "invalid_grant",
                        "AADSTS70008: The provided authorization code or refresh token has expired due to "
                        "inactivity. Send a new interactive authorization request for this user and resource.");
    }
    Code& code = it->second;
    // Redeemed codes stay in the map with this flag, which is how a second attempt is told apart
    // from a code that never existed.
    if (code.used) {
      return oauthError(400, "invalid_grant", "AADSTS54005: OAuth2 Authorization code was already redeemed, "
                                              "please retry with a new valid code or use an existing refresh token.");
    }
    // Set before the redirect URI and verifier are compared, so a failed attempt spends the code
    // too and the client must go through authorize() again.
    code.used = true;
    if (firstOf(form, "redirect_uri") != code.redirectUri) {
      return oauthError(400, "invalid_grant",
                        "AADSTS500112: The reply address '" + firstOf(form, "redirect_uri") +
                            "' does not match the reply address '" + code.redirectUri +
                            "' provided when requesting the authorization code.");
    }
    const std::string verifier = firstOf(form, "code_verifier");
    if (verifier.empty()) {
      return oauthError(400, "invalid_request",
                        "AADSTS50148: The code_verifier does not match the code_challenge supplied in the "
                        "authorization request for PKCE.");
    }
    // PKCE S256: the challenge sent to authorize() must equal the unpadded base64url text of the
    // verifier's SHA-256 hash. Both sides need the same alphabet and no padding, since the strings
    // are compared exactly.
    if (support::base64UrlNoPad(support::sha256(verifier)) != code.challenge) {
      return oauthError(400, "invalid_grant",
                        "AADSTS501481: The Code_Verifier does not match the code_challenge supplied in the "
                        "authorization request.");
    }
    const std::string scope = firstOf(form, "scope").empty() ? code.scope : firstOf(form, "scope");
    return issueTokens(scope, now);
  }
  // The refresh token is looked up but not removed, so it can be redeemed again; a new one is
  // issued beside it when the scope includes offline_access.
  if (grant == "refresh_token") {
    const std::string refresh = firstOf(form, "refresh_token");
    const auto it = refreshTokens_.find(refresh);
    if (it == refreshTokens_.end()) {
      return oauthError(400, "invalid_grant",
                        "AADSTS9002313: Invalid request. Request is malformed or invalid: the refresh token is not "
                        "one this identity platform issued.");
    }
    const std::string scope = firstOf(form, "scope").empty() ? it->second.scope : firstOf(form, "scope");
    return issueTokens(scope, now);
  }
  return oauthError(400, "unsupported_grant_type",
                    "AADSTS70003: The app requested an unsupported grant type '" + grant + "'.");
}

// An absent header and a bearer scheme with nothing after it both count as missing; another scheme
// or an unrecorded token counts as unknown. The scheme is matched in any case, and its 7
// characters include the space, so "bearer abc" yields "abc".
Identity::Check Identity::check(const Request& r, Seconds now) const {
  const std::string header = r.header("authorization");
  if (header.empty()) return Check::kMissing;
  if (header.size() < 7 || lower(header.substr(0, 7)) != "bearer ") return Check::kUnknown;
  const std::string token = header.substr(7);
  if (token.empty()) return Check::kMissing;
  const auto it = accessTokens_.find(token);
  if (it == accessTokens_.end()) return Check::kUnknown;
  // The expiry second itself is already too late: with a lifetime of 3600, a token issued at 1000
  // is valid through 4599 and expired at 4600.
  return now >= it->second ? Check::kExpired : Check::kValid;
}

}  // namespace velmora::sandbox
