// `mail list` prints exactly the recorded bytes and sends exactly the recorded
// requests, in every output form and for limits on both sides of a page.
// The recordings under golden/mail_list were captured from the listing that
// collected every message before printing; VELMORA_UPDATE_GOLDEN=1 rewrites them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/listing_fixture.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

// Lists a mailbox of 260 messages under many limits and output forms, and holds both the printed
// text and the request log against files in this directory. expectGolden() does the comparing, or
// the writing when updating() says so. The search test uses no recordings and checks the line
// count and the requests directly.
const std::string kGoldenDir = std::string(VELMORA_GOLDEN_DIR) + "/mail_list/";

// Only the exact value "1" turns recording on; unset, empty or "true" all leave the tests
// comparing.
bool updating() {
  const char* v = std::getenv("VELMORA_UPDATE_GOLDEN");
  return v != nullptr && std::string(v) == "1";
}

// Compares text with the recording, or records it when updating.
void expectGolden(const std::string& name, const std::string& text) {
  const std::string path = kGoldenDir + name;
  if (updating()) {
    // Returns without comparing, so a run that records can't fail on changed output; the rewritten
    // files have to be read through by hand.
    writeFile(path, text);
    return;
  }
  const std::string want = readFile(path);
  // An empty recording counts as a missing one. The assertion leaves this helper alone, so the
  // calling test goes on to its next check.
  ASSERT_FALSE(want.empty()) << "no recording " << path;
  if (text == want) return;
  std::size_t at = 0;
  while (at < text.size() && at < want.size() && text[at] == want[at]) ++at;
  // Shows up to 120 bytes starting 40 before the difference, so one at byte 100 is shown from byte
  // 60. The guard keeps the unsigned subtraction from wrapping near the start.
  ADD_FAILURE() << name << " differs from the recording at byte " << at << " of " << want.size() << ":\n  got  "
                << text.substr(at > 40 ? at - 40 : 0, 120) << "\n  want " << want.substr(at > 40 ? at - 40 : 0, 120);
}

class MailListOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.collection("/me/messages", fixtureMailbox(260));
    graph_.start();
    signIn(sandbox_, graph_);
  }

  // The requests the double saw, one "METHOD target" line each.
  std::string requestLog() const {
    std::string log;
    for (const auto& r : graph_.requests()) log += r.method + " " + r.target + "\n";
    return log;
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(MailListOutputTest, EveryLimitAndFormPrintsTheRecordedBytesAfterTheRecordedRequests) {
  // 99, 100 and 101 lie around the page boundary, and 250 stops short of the 260 messages that
  // "all" must reach.
  const std::vector<std::string> limits{"all", "1", "5", "25", "99", "100", "101", "150", "250"};
  const std::vector<std::string> forms{"json", "text", "table"};
  for (const auto& limit : limits) {
    for (const auto& form : forms) {
      SCOPED_TRACE(limit + " " + form);
      graph_.clearRequests();
      std::vector<std::string> args{"mail", "list", "-o", form};
      if (limit == "all") {
        args.push_back("--all");
      } else {
        args.insert(args.end(), {"--top", limit});
      }
      const RunResult r = sandbox_.run(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      expectGolden("top-" + limit + "." + form, r.out);
      // The name leaves out the form, so json, text and table share one recording and must send
      // identical requests. When updating, the last form run overwrites the others.
      expectGolden("top-" + limit + ".requests", requestLog());
      for (const auto& request : graph_.requests()) {
        EXPECT_EQ(request.header("Authorization"), "Bearer tok-e2e");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), "velmora-cli/1.0 (example.org/velmora)");
        EXPECT_FALSE(request.hasHeader("Content-Type"));
        // Plain listings must not send this header; the search test below demands it.
        EXPECT_FALSE(request.hasHeader("ConsistencyLevel"));
      }
    }
  }
}

TEST_F(MailListOutputTest, EveryPageOfASearchAsksForEventualConsistency) {
  const RunResult r = sandbox_.run({"mail", "list", "--search", "report", "--all", "-o", "text"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text form prints one line per message, so the newlines count the messages.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 260);
  const auto seen = graph_.requests();
  // Nothing is cleared after SetUp, so signing in must not add to these three.
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("ConsistencyLevel"), "eventual") << request.target;
    // The encoded form of $search="report" must be present on the later pages too, not just on the
    // first.
    EXPECT_NE(request.target.find("%24search=%22report%22"), std::string::npos) << request.target;
  }
}

}  // namespace
}  // namespace velmora::e2e
