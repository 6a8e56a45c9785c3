#pragma once
// A signed-in sandbox speaking to a Graph double, for the mail end-to-end
// tests, with helpers to run the binary in a directory or through a shell and
// to compare JSON bodies as parsed values.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace velmora::e2e {

inline constexpr const char* kSignedIn =
    R"({"client_id":"","accounts":[{"id":"u1","username":"ann@example.com",)"
    R"("access_token":"tok-e2e","refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})";

// text parsed as one JSON value; a test failure when it is not JSON.
inline json::Value parsed(const std::string& text) {
  json::Value value;
  try {
    json::decode(text, value);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "not JSON: " << e.what() << ": " << text.substr(0, 200);
  }
  return value;
}

// text in one canonical JSON form (members sorted, no blanks), for comparing
// bodies as parsed JSON with readable failures.
inline std::string canonical(const std::string& text) { return json::toJson(parsed(text)); }

class MailSession : public ::testing::Test {
 protected:
  // Routes are added by the test's own SetUp before calling this one.
  void startSession() {
    graph_.start();
    sandbox_.writeConfig(kSignedIn);
    sandbox_.env["GRAPH_API_URL"] = graph_.root();
    work_ = sandbox_.home() + "/work";
    std::filesystem::create_directories(work_);
  }

  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    return sandbox_.run(args, input);
  }

  // Runs the binary through sh: script runs first (umask 022 already set), then
  // the binary is exec'd in dir with args.
  RunResult runVia(const std::string& script, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& input = "") {
    const std::string binary = sandbox_.binary;
    sandbox_.binary = "/bin/sh";
    std::vector<std::string> shArgs{"-c", "umask 022; cd \"$1\" || exit 99; shift; " + script + " exec \"$0\" \"$@\"",
                                    binary, dir};
    shArgs.insert(shArgs.end(), args.begin(), args.end());
    const RunResult r = sandbox_.run(shArgs, input);
    sandbox_.binary = binary;
    return r;
  }

  // The requests the double received, after clearing them.
  std::vector<doubles::RecordedRequest> taken() {
    auto seen = graph_.requests();
    graph_.clearRequests();
    return seen;
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
  std::string work_;  // a directory inside the sandbox for files of the test
};

}  // namespace velmora::e2e
