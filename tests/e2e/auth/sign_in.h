#pragma once
// What the sign-in tests share: the doubles of the identity services and the
// browser, a sandbox running a velmora build wired to them, and readers for
// the program's JSON output and configuration file.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "doubles/fake_browser.h"
#include "doubles/identity_services.h"
#include "e2e/harness.h"
#include "json/reader.h"
#include "json/value.h"

namespace velmora::e2e {

inline const std::string kDirectBinary = VELMORA_SIGN_IN_DIRECT_BINARY;
inline const std::string kBrokerBinary = VELMORA_SIGN_IN_BROKER_BINARY;

inline json::Value parseJson(const std::string& text) {
  json::Value v;
  json::decode(text, v);
  return v;
}

// The member key of a JSON object value, or null.
inline json::Value member(const json::Value& v, const std::string& key) {
  if (!v.is<json::Object>()) return {};
  const auto& o = v.as<json::Object>();
  const auto it = o.find(key);
  return it == o.end() ? json::Value() : it->second;
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    out.push_back(text.substr(at, nl == std::string::npos ? std::string::npos : nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// The "error" text of the error object on standard error ("" when there is none).
inline std::string errorOf(const RunResult& r) {
  if (r.err.empty()) return "";
  const json::Value e = parseJson(r.err);
  const json::Value text = member(e, "error");
  return text.is<std::string>() ? text.as<std::string>() : "<no error member in: " + r.err + ">";
}

inline std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The fields of a form-encoded body, decoded.
std::map<std::string, std::string> formOf(const std::string& body);

// The names of a URL's query parameters in the order they appear.
std::vector<std::string> queryNames(const std::string& url);

// Sends bytes on a new TCP connection to the loopback address of family
// (AF_INET or AF_INET6) and returns all that comes back until the server
// closes, or "connect failed".
std::string rawExchange(int family, int port, const std::string& bytes);

// The status line of a raw answer.
std::string statusLine(const std::string& answer);

// Asks the identity double's authorize page, as a browser would, where to go
// next: the callback URL with the code and state.
std::string callbackURLFor(const std::string& authorizeURL);

// The path and query of an http URL ("/callback?code=..." of "http://localhost:8765/callback?code=...").
std::string targetOf(const std::string& url);

class SignInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    services.start();
    sandbox.binary = kDirectBinary;
    sandbox.env["PATH"] = browser.path();
  }

  // The configuration file as JSON (null when there is none).
  json::Value config() const { return sandbox.configExists() ? parseJson(sandbox.readConfig()) : json::Value(); }
  // The stored accounts in order.
  json::Array accounts() const {
    const json::Value list = member(config(), "accounts");
    return list.is<json::Array>() ? list.as<json::Array>() : json::Array();
  }
  // Writes a configuration holding these accounts (first one active).
  void storeAccounts(const std::vector<json::Object>& list, const std::string& clientID = "");

  // Fails the test if a token or verifier the services issued shows up in the output.
  void expectNoSecrets(const RunResult& r) const;

  doubles::IdentityServices services;
  doubles::FakeBrowser browser;
  TempHome sandbox;
};

}  // namespace velmora::e2e
