// Long work through `velmora mcp`: a bulk action and an attachment download
// report their progress to a client that asked for it, and a cancelled call
// stops at its next safe point (between batches, between files) and says what
// it did. The Graph double holds the first batch (or file) until the test has
// cancelled the call, so where it stops is certain.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/json_path.h"
#include "e2e/mcp_live.h"
#include "e2e/signed_in.h"
#include "json/writer.h"
#include "support/crypto.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using json::Array;
using json::Object;
using json::Value;

const char* kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"t","version":"1"}}})";

// A call with a progress token.
std::string callWithProgress(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + R"(,"_meta":{"progressToken":"work"}}})";
}

class McpLongWorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<std::string> inbox;
    for (int i = 1; i <= 45; ++i) inbox.push_back(R"({"id":"m)" + std::to_string(i) + R"(","subject":"S"})");
    graph_.collection("/me/mailFolders/inbox/messages", inbox);
    graph_.batch([this](const doubles::BatchItem& item) {
      if (item.url == "/me/messages/m1") hold();
      return Answer(204, "");
    });
    graph_.answer("GET", "/me/messages/m1/attachments", [](const httplib::Request&) {
      return Answer(200, R"({"value":[{"id":"a1","name":"one.txt","size":3},{"id":"a2","name":"two.txt","size":3},)"
                         R"({"id":"a3","name":"three.txt","size":5}]})");
    });
    graph_.answer("GET", "/me/messages/m1/attachments/a.+", [this](const httplib::Request& r) {
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      if (id == "a1") hold();
      const std::string name = id == "a1" ? "one.txt" : id == "a2" ? "two.txt" : "three.txt";
      return Answer(200, R"({"@odata.type":"#microsoft.graph.fileAttachment","id":")" + id + R"(","name":")" + name +
                             R"(","contentBytes":")" + support::base64Std("abc") + R"("})");
    });
    graph_.start();
    signIn(sandbox_, graph_);
  }

  // Tells the test the work has begun, and waits until it lets the work go on.
  void hold() {
    started_.set_value();
    release_.get_future().wait_for(std::chrono::seconds(20));
  }

  // Sends line, waits until the double holds the work, cancels the call (the
  // ping's answer shows the cancel was read), lets the work go on; every
  // message up to the call's answer.
  std::vector<Value> cancelMidway(LiveSession& live, const std::string& line) {
    live.send(line);
    EXPECT_EQ(started_.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    live.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1,"reason":"enough"}})");
    live.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    std::vector<Value> seen;
    bool pinged = false;
    for (int i = 0; i < 200; ++i) {
      Value m = live.next();
      if (m.isNull()) break;
      const bool answer = at(m, {"method"}).isNull();
      if (answer && at(m, {"id"}) == Value(2)) {
        pinged = true;
        release_.set_value();
        continue;
      }
      seen.push_back(std::move(m));
      if (answer && at(seen.back(), {"id"}) == Value(1)) break;
    }
    EXPECT_TRUE(pinged);
    return seen;
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
  std::promise<void> started_;
  std::promise<void> release_;
};

std::size_t progressCount(const std::vector<Value>& seen) {
  std::size_t n = 0;
  for (const Value& m : seen)
    if (at(m, {"method"}) == Value("notifications/progress") && at(m, {"params", "progressToken"}) == Value("work"))
      ++n;
  return n;
}

TEST_F(McpLongWorkTest, ACancelledBulkActionStopsBetweenBatchesAndSaysWhatItDid) {
  LiveSession live(sandbox_, {"--no-confirm"});
  ASSERT_FALSE(live.ask(kInit).isNull());
  const auto seen =
      cancelMidway(live, callWithProgress(1, "mail_bulk", R"({"action":"delete","folder":"inbox","apply":true})"));
  ASSERT_FALSE(seen.empty());
  const Value& result = at(seen.back(), {"result", "structuredContent", "result"});
  EXPECT_EQ(json::toJson(result), R"({"action":"delete","failed":0,"matched":45,"not_sent":25,"succeeded":20})");
  EXPECT_GT(progressCount(seen), 0U) << "progress came while the batches went";
  std::size_t batches = 0;
  for (const auto& r : graph_.requests())
    if (r.method == "POST" && r.path == "/v1.0/$batch") ++batches;
  EXPECT_EQ(batches, 1U) << "no batch is sent after the cancel";
}

TEST_F(McpLongWorkTest, ACancelledDownloadStopsBetweenFilesAndSaysWhatItWrote) {
  const std::string dir = sandbox_.home() + "/out";
  LiveSession live(sandbox_, {});
  ASSERT_FALSE(live.ask(kInit).isNull());
  const auto seen = cancelMidway(
      live, callWithProgress(1, "mail_attachments_download", R"({"message-id":"m1","dir":")" + dir + R"("})"));
  ASSERT_FALSE(seen.empty());
  const Value& result = at(seen.back(), {"result", "structuredContent", "result"});
  EXPECT_EQ(at(result, {"status"}), Value("cancelled"));
  EXPECT_EQ(at(result, {"count"}), Value(std::int64_t{1}));
  EXPECT_EQ(json::toJson(at(result, {"attachments"})),
            R"([{"id":"a1","name":"one.txt","path":")" + dir + R"(/one.txt","size":3}])");
  EXPECT_TRUE(std::filesystem::exists(dir + "/one.txt"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/two.txt")) << "no file is written after the cancel";
}

TEST_F(McpLongWorkTest, AnUncancelledDownloadReportsEachFile) {
  const std::string dir = sandbox_.home() + "/out";
  release_.set_value();
  LiveSession live(sandbox_, {});
  ASSERT_FALSE(live.ask(kInit).isNull());
  live.send(callWithProgress(1, "mail_attachments_download", R"({"message-id":"m1","dir":")" + dir + R"("})"));
  std::vector<Value> seen;
  for (Value m = live.next(); !m.isNull(); m = live.next()) {
    seen.push_back(m);
    if (at(m, {"id"}) == Value(1)) break;
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(at(seen.back(), {"result", "structuredContent", "result", "count"}), Value(std::int64_t{3}));
  EXPECT_EQ(progressCount(seen), 3U) << "one step a file";
}

}  // namespace
}  // namespace velmora::e2e
