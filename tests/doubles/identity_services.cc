#include "doubles/identity_services.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "json/value.h"
#include "json/writer.h"

namespace velmora::doubles {
namespace {


// A missing field reads as empty, so the handlers treat the two alike.
std::string value(const std::map<std::string, std::string>& form, const std::string& name) {
  const auto it = form.find(name);
  return it == form.end() ? std::string() : it->second;
}

// The S256 challenge, computed here independently of the program's own helpers.
std::string s256(const std::string& verifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
  // The 32-byte digest becomes 44 base64 characters and a terminating zero, which fits in 64
  // bytes; dropping the single '=' leaves the 43 characters that authorize() demands.
  unsigned char encoded[64];
  const int n = EVP_EncodeBlock(encoded, digest, sizeof digest);
  std::string out(reinterpret_cast<char*>(encoded), static_cast<size_t>(n));
  while (!out.empty() && out.back() == '=') out.pop_back();
  // Challenges are base64url, while EVP_EncodeBlock writes the standard alphabet; without this,
  // only digests that yield '+' or '/' would fail to match.
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

void answerJson(httplib::Response& res, int status, const json::Object& body) {
  res.status = status;
  res.set_content(json::toJson(body), "application/json");
}

void oauthError(httplib::Response& res, int status, const std::string& error, const std::string& description) {
  answerJson(res, status, {{"error", error}, {"error_description", description}});
}

}  // namespace

IdentityServices::IdentityServices(int port) : TestServer(port) {
  httplib::Server& routes = server();
  routes.Get(R"(/[^/]+/oauth2/v2\.0/authorize)",
              [this](const httplib::Request& req, httplib::Response& res) { authorize(req, res); });
  routes.Post(R"(/[^/]+/oauth2/v2\.0/token)",
               [this](const httplib::Request& req, httplib::Response& res) { token(req, res); });
  routes.Post("/broker/token", [this](const httplib::Request& req, httplib::Response& res) { brokerToken(req, res); });
  routes.Post("/broker/refresh",
               [this](const httplib::Request& req, httplib::Response& res) { brokerRefresh(req, res); });
  routes.Get("/v1.0/me", [this](const httplib::Request& req, httplib::Response& res) { me(req, res); });
  // A default user, so that codes can be issued before signInAs() is called.
  next_ = {"id-ada", "ada@example.com", "ada@mail.example.com", "Ada Lovelace"};
}

// authorize() copies next_ into each code, so a code already issued keeps its user.
void IdentityServices::signInAs(User user) {
  std::lock_guard lock(mutex_);
  next_ = std::move(user);
}

IdentityServices::Tokens IdentityServices::issue(const User& user, bool withInstanceToken) {
  std::lock_guard lock(mutex_);
  return issueLocked(user, withInstanceToken);
}

// Numbers come from the counter that authorize() also uses: after a first "code-1" the tokens are
// "at.2.secret" and "rt.2.secret". Separate from issue() because answerTokens() runs with mutex_
// held, and a std::mutex must not be locked twice by one thread.
IdentityServices::Tokens IdentityServices::issueLocked(const User& user, bool withInstanceToken) {
  const std::string n = std::to_string(++counter_);
  // Dots never occur in the program's random texts, so a token found in its
  // output was really leaked, not matched by chance.
  Tokens t{"at." + n + ".secret", "rt." + n + ".secret", withInstanceToken ? "inst." + n + ".secret" : ""};
  accessTokens_[t.accessToken] = user;
  refreshTokens_[t.refreshToken] = {user, t.instanceToken};
  return t;
}

// An unknown token is ignored, and access tokens issued with the revoked one keep working.
void IdentityServices::revoke(const std::string& refreshToken) {
  std::lock_guard lock(mutex_);
  refreshTokens_.erase(refreshToken);
}

// An empty function restores the default query. It is called with mutex_ held, so it must not call
// methods that lock, such as issue() or revoke().
void IdentityServices::setCallbackQuery(
    std::function<std::string(const std::string& code, const std::string& state)> query) {
  std::lock_guard lock(mutex_);
  callbackQuery_ = std::move(query);
}

void IdentityServices::failTokenRequests(int status, std::string body, Headers headers) {
  std::lock_guard lock(mutex_);
  tokenFailure_ = {status, std::move(body), std::move(headers)};
}

void IdentityServices::failProfileRequests(int status, std::string body, Headers headers) {
  std::lock_guard lock(mutex_);
  profileFailure_ = {status, std::move(body), std::move(headers)};
}

void IdentityServices::setRotateRefreshTokens(bool rotate) {
  std::lock_guard lock(mutex_);
  rotate_ = rotate;
}

void IdentityServices::setTokenDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}


std::vector<RecordedRequest> IdentityServices::requestsTo(const std::string& path) const {
  std::vector<RecordedRequest> out;
  for (auto& r : requests()) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::vector<std::string> IdentityServices::redeemedVerifiers() const {
  std::lock_guard lock(mutex_);
  return verifiers_;
}

void IdentityServices::authorize(const httplib::Request& req, httplib::Response& res) {
  const auto param = [&](const char* name) { return req.get_param_value(name); };
  // Each failed check overwrites problem, so the last one is reported: without
  // code_challenge_method and state, the answer names state.
  std::string problem;
  if (param("response_type") != "code") problem = "response_type must be code";
  if (param("code_challenge_method") != "S256") problem = "code_challenge_method must be S256";
  if (param("code_challenge").size() != 43) problem = "code_challenge must be 43 characters";
  if (param("redirect_uri").empty()) problem = "redirect_uri missing";
  if (param("state").empty()) problem = "state missing";
  if (param("scope").find("offline_access") == std::string::npos) problem = "scope lacks offline_access";
  if (!problem.empty()) {
    res.status = 400;
    res.set_content("bad authorize request: " + problem, "text/plain");
    return;
  }
  std::lock_guard lock(mutex_);
  const std::string code = "code-" + std::to_string(++counter_);
  codes_[code] = {param("code_challenge"), param("client_id"), param("redirect_uri"), next_, false};
  const std::string query =
      callbackQuery_ ? callbackQuery_(code, param("state")) : "code=" + code + "&state=" + param("state");
  res.status = 302;
  res.set_header("Location", param("redirect_uri") + "?" + query);
}

bool IdentityServices::injected(const Injected& answer, httplib::Response& res) {
  if (answer.status == 0) return false;
  res.status = answer.status;
  for (const auto& [name, value] : answer.headers) res.set_header(name, value);
  res.set_content(answer.body, "text/plain");
  return true;
}

void IdentityServices::token(const httplib::Request& req, httplib::Response& res) {
  const auto form = parseForm(req.body);
  std::this_thread::sleep_for([this] {
    std::lock_guard lock(mutex_);
    return delay_;
  }());
  std::lock_guard lock(mutex_);
  if (injected(tokenFailure_, res)) return;
  const std::string grant = value(form, "grant_type");
  if (value(form, "client_id") != kClientID) {
    oauthError(res, 400, "invalid_client", "AADSTS700016: unknown client " + value(form, "client_id"));
  } else if (grant == "authorization_code") {
    redeem(form, false, res);
  } else if (grant == "refresh_token") {
    renew(value(form, "refresh_token"), nullptr, res);
  } else {
    oauthError(res, 400, "unsupported_grant_type", "AADSTS70003: " + grant);
  }
}

void IdentityServices::brokerToken(const httplib::Request& req, httplib::Response& res) {
  const auto form = parseForm(req.body);
  std::lock_guard lock(mutex_);
  if (injected(tokenFailure_, res)) return;
  if (value(form, "session_token") != kSessionToken) {
    answerJson(res, 401, {{"error", "invalid_session"}});
    return;
  }
  redeem(form, true, res);
}

void IdentityServices::brokerRefresh(const httplib::Request& req, httplib::Response& res) {
  const auto form = parseForm(req.body);
  std::lock_guard lock(mutex_);
  if (injected(tokenFailure_, res)) return;
  const std::string instance = value(form, "instance_token");
  renew(value(form, "refresh_token"), &instance, res);
}

void IdentityServices::redeem(const std::map<std::string, std::string>& form, bool broker, httplib::Response& res) {
  const auto it = codes_.find(value(form, "code"));
  if (it == codes_.end() || it->second.used) {
    oauthError(res, 400, "invalid_grant", "AADSTS70008: the code is unknown or was used");
    return;
  }
  IssuedCode& code = it->second;
  // Set before the checks below, so a failed redemption also spends the code: a retry with the
  // right verifier is refused as already used. The verifier is recorded even if it proves wrong.
  code.used = true;
  verifiers_.push_back(value(form, "code_verifier"));
  if (s256(value(form, "code_verifier")) != code.challenge) {
    oauthError(res, 400, "invalid_grant", "AADSTS50148: the code_verifier does not match the code_challenge");
  } else if (value(form, "redirect_uri") != code.redirectURI) {
    oauthError(res, 400, "invalid_grant", "AADSTS50011: redirect_uri differs from the authorize request");
  } else if (!broker && value(form, "client_id") != code.clientID) {
    oauthError(res, 400, "invalid_grant", "AADSTS700005: code issued to another client");
  } else {
    answerTokens(code.user, broker, "", res);
  }
}

void IdentityServices::renew(const std::string& refreshToken, const std::string* instanceToken,
                             httplib::Response& res) {
  const auto it = refreshTokens_.find(refreshToken);
  if (it == refreshTokens_.end()) {
    oauthError(res, 400, "invalid_grant", "AADSTS700082: the refresh token has expired or was revoked");
    return;
  }
  // A mismatch leaves the refresh token in place, so a later request with the right instance token
  // succeeds.
  if (instanceToken != nullptr && *instanceToken != it->second.instanceToken) {
    answerJson(res, 401, {{"error", "invalid_instance"}});
    return;
  }
  // A copy, because the erase below destroys the entry while its user is still needed.
  const Grant grant = it->second;
  if (rotate_) refreshTokens_.erase(it);
  answerTokens(grant.user, instanceToken != nullptr, rotate_ ? "" : refreshToken, res);
}

void IdentityServices::answerTokens(const User& user, bool broker, const std::string& keepRefreshToken,
                                    httplib::Response& res) {
  Tokens t = issueLocked(user, broker);
  json::Object body{{"access_token", t.accessToken}, {"expires_in", 3600}, {"token_type", "Bearer"}};
  if (keepRefreshToken.empty()) {
    body["refresh_token"] = t.refreshToken;
  } else {
    refreshTokens_.erase(t.refreshToken);  // the answer carries none; the old one stays valid
    // Each broker refresh hands out a new instance token even when the refresh token stays, so the
    // kept grant must take it over; otherwise the next refresh would fail with invalid_instance.
    refreshTokens_[keepRefreshToken].instanceToken = t.instanceToken;
  }
  if (broker) body["instance_token"] = t.instanceToken;
  answerJson(res, 200, body);
}

void IdentityServices::me(const httplib::Request& req, httplib::Response& res) {
  const std::string auth = req.get_header_value("Authorization");
  std::lock_guard lock(mutex_);
  if (injected(profileFailure_, res)) return;
  const auto it = auth.starts_with("Bearer ") ? accessTokens_.find(auth.substr(7)) : accessTokens_.end();
  if (it == accessTokens_.end() || req.get_header_value("Accept") != "application/json") {
    answerJson(res, 401, {{"error", json::Object{{"code", "InvalidAuthenticationToken"}, {"message", "bad token"}}}});
    return;
  }
  const User& u = it->second;
  json::Object body{{"id", u.id}};
  if (!u.userPrincipalName.empty()) body["userPrincipalName"] = u.userPrincipalName;
  if (!u.mail.empty()) body["mail"] = u.mail;
  if (!u.displayName.empty()) body["displayName"] = u.displayName;
  answerJson(res, 200, body);
}

}  // namespace velmora::doubles
