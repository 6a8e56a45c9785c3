/*
 * Starts the sandbox service inside the test process and talks to it over loopback HTTP. A Fixture
 * starts the service, points its Client at the port it got and signs in; signIn trades an
 * authorize code for tokens and keeps the access token, which send adds to later requests. Replies
 * are decoded once into a Reply, whose accessors give null or empty values for missing fields so
 * that tests can compare directly. signInVelmora passes fresh tokens on to a velmora configuration
 * that uses the same sandbox.
 */
#include "sandbox/client.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>

#include "e2e/harness.h"
#include "json/reader.h"
#include "sandbox/odata.h"
#include "support/crypto.h"
#include "support/url.h"

namespace velmora::sandbox::testing {
namespace {

// Reply::at and Reply::items return references, so what they give for a missing value must outlive
// the call.
const json::Value kNull;
const json::Array kEmpty;

// Throws only when no response arrived. An HTTP error status is an ordinary Reply, which lets
// tests check for a 400 or 404.
Reply toReply(const httplib::Result& result) {
  if (!result) throw std::runtime_error("request to the sandbox failed: " + httplib::to_string(result.error()));
  Reply r;
  r.status = result->status;
  r.body = result->body;
  r.headers = result->headers;
  try {
    json::decode(r.body, r.json);
  } catch (const std::exception&) {
    // A body that is empty, as after a 204, or not JSON becomes null; anything decode had stored
    // before it failed is dropped.
    r.json = json::Value();
  }
  return r;
}

}  // namespace

// Takes one key per level, with array positions written as decimal text: {"value", "0", "id"} is
// the id of the first item. An empty path gives the whole body. The reference points into this
// Reply and must not outlive it.
const json::Value& Reply::at(const std::vector<std::string>& path) const {
  const json::Value* v = &json;
  for (const auto& key : path) {
    if (v->is<json::Object>()) {
      const auto& o = v->as<json::Object>();
      const auto it = o.find(key);
      if (it == o.end()) return kNull;
      v = &it->second;
    } else if (v->is<json::Array>()) {
      const auto& a = v->as<json::Array>();
      // A key that does not start with a number throws here, unlike a missing field or an index
      // past the end, which give null.
      const size_t i = std::stoul(key);
      if (i >= a.size()) return kNull;
      v = &a[i];
    } else {
      return kNull;
    }
  }
  return *v;
}

// A missing field and one that is not a string look the same to the caller as an empty string.
std::string Reply::text(const std::vector<std::string>& path) const {
  const json::Value& v = at(path);
  return v.is<std::string>() ? v.as<std::string>() : std::string();
}

const json::Array& Reply::items() const {
  const json::Value& v = at({"value"});
  return v.is<json::Array>() ? v.as<json::Array>() : kEmpty;
}

Client::Client(int port) : port_(port) {}

Reply Client::send(const std::string& method, const std::string& target, const std::string& body,
                   const std::string& contentType, const httplib::Headers& extra) {
  httplib::Client http("127.0.0.1", port_);
  http.set_url_encode(false);  // targets are sent exactly as the tests wrote them
  http.set_read_timeout(20, 0);
  httplib::Headers headers = extra;
  // A caller's own Authorization header wins. The check is needed because the header map allows
  // duplicates, so emplace would add a second one.
  if (!token.empty() && headers.find("Authorization") == headers.end()) {
    headers.emplace("Authorization", "Bearer " + token);
  }
  // GET and DELETE ignore the body and the content type.
  if (method == "GET") return toReply(http.Get(target, headers));
  if (method == "DELETE") return toReply(http.Delete(target, headers));
  if (method == "POST") return toReply(http.Post(target, headers, body, contentType));
  if (method == "PATCH") return toReply(http.Patch(target, headers, body, contentType));
  if (method == "PUT") return toReply(http.Put(target, headers, body, contentType));
  throw std::invalid_argument("unsupported method " + method);
}

Reply Client::get(const std::string& p, const httplib::Headers& headers) {
  return send("GET", "/v1.0" + p, "", "", headers);
}
Reply Client::post(const std::string& p, const std::string& json, const httplib::Headers& headers) {
  return send("POST", "/v1.0" + p, json, "application/json", headers);
}
Reply Client::patch(const std::string& p, const std::string& json) {
  return send("PATCH", "/v1.0" + p, json, "application/json", {});
}
Reply Client::del(const std::string& p) { return send("DELETE", "/v1.0" + p, "", "", {}); }

// Returns the redirect's query parameters, with the address before the '?' under "@base". The
// redirect is not followed, since its Location is the answer. Without a query the map is empty,
// and a repeated parameter keeps its first value.
std::map<std::string, std::string> Client::authorize(const std::map<std::string, std::string>& params, int* status) {
  const std::multimap<std::string, std::string> query(params.begin(), params.end());
  httplib::Client http("127.0.0.1", port_);
  http.set_url_encode(false);
  const auto result = http.Get("/common/oauth2/v2.0/authorize?" + support::encodeQuery(query));
  if (!result) throw std::runtime_error("authorize request failed");
  if (status != nullptr) *status = result->status;
  std::map<std::string, std::string> out;
  const std::string location = result->get_header_value("Location");
  const size_t q = location.find('?');
  if (q != std::string::npos) {
    out["@base"] = location.substr(0, q);
    for (auto& [k, v] : support::parseQuery(location.substr(q + 1))) out.emplace(k, v);
  }
  return out;
}

// Does not go through send, so no bearer token or version prefix is added. A refusal comes back as
// a Reply for the caller to check.
Reply Client::tokenRequest(const std::map<std::string, std::string>& form) {
  const std::multimap<std::string, std::string> fields(form.begin(), form.end());
  httplib::Client http("127.0.0.1", port_);
  return toReply(http.Post("/common/oauth2/v2.0/token", support::encodeQuery(fields),
                           "application/x-www-form-urlencoded"));
}

Tokens Client::signIn() {
  // 48 random bytes become 64 characters. The challenge is the hash of that text, not of the raw
  // bytes, and the verifier is sent only with the token request, where it proves that both
  // requests have the same sender.
  const std::string verifier = support::base64UrlNoPad(support::randomBytes(48));
  const std::string challenge = support::base64UrlNoPad(support::sha256(verifier));
  const auto back = authorize({{"client_id", kDemoClientId},
                               {"code_challenge", challenge},
                               {"code_challenge_method", "S256"},
                               {"prompt", "select_account"},
                               {"redirect_uri", kRedirect},
                               {"response_type", "code"},
                               {"scope", kScopes},
                               {"state", "st"}});
  const auto code = back.find("code");
  if (code == back.end()) throw std::runtime_error("the authorize page issued no code");
  const Reply reply = tokenRequest({{"client_id", kDemoClientId},
                                    {"code", code->second},
                                    {"code_verifier", verifier},
                                    {"grant_type", "authorization_code"},
                                    {"redirect_uri", kRedirect},
                                    {"scope", kScopes}});
  if (reply.status != 200) throw std::runtime_error("token request failed: " + reply.body);
  Tokens t{reply.text({"access_token"}), reply.text({"refresh_token"})};
  // Replaces any earlier token, so later requests from this client use the newest sign-in.
  token = t.access;
  return t;
}

Fixture::Fixture()
    : service_(std::make_unique<Service>([] {
        Options o;
        // Port 0 asks the system for a free port. The real number is known only after start, which
        // is why client_ begins with 0 and is replaced in the body.
        o.port = 0;
        o.anchor = parseIso(kAnchor)->utc();
        return o;
      }())),
      client_(0) {
  service_->start();
  client_ = Client(service_->port());
  client_.signIn();
}

Fixture::~Fixture() { service_->stop(); }

void signInVelmora(Fixture& sandbox, e2e::TempHome& user, const std::string& otherAccounts) {
  const Tokens tokens = sandbox.client().signIn();
  const std::string userId = sandbox.client().get("/me").text({"id"});
  // Expires 50 minutes from now by the real clock, so the token counts as current while a test
  // runs.
  const std::string expiry = std::to_string(std::time(nullptr) + 3000);
  // The user id appears twice, because active_account must name an entry in accounts.
  // otherAccounts is raw JSON for further entries, and its comma is added only when there are
  // some.
  user.writeConfig(R"({"client_id":")" + std::string(kDemoClientId) + R"(","accounts":[{"id":")" + userId +
                   R"(","username":"dana.whitfield@larkspur.example","access_token":")" + tokens.access +
                   R"(","refresh_token":")" + tokens.refresh + R"(","token_expiry":)" + expiry + "}" +
                   (otherAccounts.empty() ? "" : "," + otherAccounts) + R"(],"active_account":")" + userId + R"("})");
  user.env["GRAPH_API_URL"] = "http://127.0.0.1:" + std::to_string(sandbox.port()) + "/v1.0";
}

// Bad output marks the test as failed but does not stop it; the caller still gets a value to go on
// with.
json::Value printedJson(const std::string& out) {
  json::Value v;
  try {
    json::decode(out, v);
  } catch (const std::exception&) {
    ADD_FAILURE() << "not JSON: " << out;
  }
  return v;
}

// Encodes only the id, so a slash inside it cannot split the path, while those in the prefix and
// suffix keep their meaning.
std::string path(const std::string& prefix, const std::string& id, const std::string& suffix) {
  return prefix + encodeSegment(id) + suffix;
}

}  // namespace velmora::sandbox::testing
