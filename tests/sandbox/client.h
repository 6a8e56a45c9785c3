#pragma once
// Talks to a velmora-sandbox over HTTP as an application would: signs in
// through the authorize and token endpoints with PKCE, then sends Graph
// requests with the access token and reads the answers as JSON.

#include <httplib.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json/value.h"
#include "sandbox/service.h"

namespace velmora::e2e {
class TempHome;
}

namespace velmora::sandbox::testing {

inline constexpr const char* kRedirect = "http://localhost:8765/callback";
inline constexpr const char* kScopes =
    "openid profile offline_access User.Read Mail.ReadWrite Mail.Send Calendars.ReadWrite Contacts.ReadWrite "
    "Tasks.ReadWrite MailboxSettings.ReadWrite";
// The moment the tests' mailbox treats as now: a Monday.
inline constexpr const char* kAnchor = "2024-06-03T10:00:00Z";

struct Reply {
  int status = 0;
  std::string body;
  json::Value json;  // null when the body is not JSON
  httplib::Headers headers;

  // The member at a path of object keys and array indexes, e.g. at({"value", "0", "id"}); null when absent.
  const json::Value& at(const std::vector<std::string>& path) const;
  std::string text(const std::vector<std::string>& path) const;
  // The "value" array of a collection, or an empty one.
  const json::Array& items() const;
  std::string errorCode() const { return text({"error", "code"}); }
};

struct Tokens {
  std::string access;
  std::string refresh;
};

class Client {
 public:
  explicit Client(int port);

  // The authorize redirect's query parameters for these authorize parameters.
  std::map<std::string, std::string> authorize(const std::map<std::string, std::string>& params,
                                               int* status = nullptr);
  // POSTs a form to the token endpoint.
  Reply tokenRequest(const std::map<std::string, std::string>& form);
  // The whole sign-in flow with a fresh PKCE pair; sets token().
  Tokens signIn();

  Reply get(const std::string& path, const httplib::Headers& headers = {});
  Reply post(const std::string& path, const std::string& json, const httplib::Headers& headers = {});
  Reply patch(const std::string& path, const std::string& json);
  Reply del(const std::string& path);
  // Any request, sent as given (the path below the host, e.g. "/v1.0/me").
  Reply send(const std::string& method, const std::string& target, const std::string& body,
             const std::string& contentType, const httplib::Headers& headers);

  std::string token;  // sent as the bearer token when not empty

 private:
  int port_;
};

// A sandbox on a free port, seeded at kAnchor, with a signed-in client.
class Fixture {
 public:
  Fixture();
  ~Fixture();
  Service& service() { return *service_; }
  Client& client() { return client_; }
  int port() const { return service_->port(); }

 private:
  std::unique_ptr<Service> service_;
  Client client_;
};

// Signs the sandbox's demo user in for velmora runs in user: a configuration
// holding fresh tokens of the sandbox's, and GRAPH_API_URL leading to it.
// otherAccounts, when given, are more account objects (comma-separated JSON)
// listed after the demo user's.
void signInVelmora(Fixture& sandbox, e2e::TempHome& user, const std::string& otherAccounts = "");

// What a velmora run printed, read as one JSON value; a test failure (and
// null) when it is not JSON.
json::Value printedJson(const std::string& out);

// Graph paths below the root, with the ID escaped as one segment.
std::string path(const std::string& prefix, const std::string& id, const std::string& suffix = "");

}  // namespace velmora::sandbox::testing
