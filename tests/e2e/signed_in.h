#pragma once
// A sandbox signed in as one account whose Graph root is a double, and JSON
// texts compared as parsed values.

#include <string>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace velmora::e2e {

// Signs sandbox in as ann@example.com (access token "tok-e2e", far from
// expiry) and points it at graph, which must be started.
inline void signIn(TempHome& sandbox, const doubles::GraphDouble& graph) {
  sandbox.writeConfig(
      R"({"client_id":"","accounts":[{"id":"u1","username":"ann@example.com",)"
      R"("access_token":"tok-e2e","refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})");
  sandbox.env["GRAPH_API_URL"] = graph.root();
}

// text read as one JSON value; a text that is not JSON reads as that text, so
// that a comparison shows it instead of failing elsewhere.
inline json::Value parsed(const std::string& text) {
  json::Value value;
  try {
    json::decode(text, value);
  } catch (const std::exception&) {
    return json::Value("not JSON: " + text);
  }
  return value;
}

// text rewritten as compact JSON with sorted keys, so that two JSON texts that
// differ only in key order or blanks compare equal (and a failure shows both).
inline std::string canonical(const std::string& text) { return json::toJson(parsed(text)); }

}  // namespace velmora::e2e
