// A bulk action of `velmora mcp` cancelled by the official SDK client: the
// Graph double holds the first batch until the client has cancelled the call,
// so that where the work stops is certain; no batch goes after it.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/signed_in.h"
#include "sandbox/mcp_peer.h"

namespace velmora::sandbox::testing {
namespace {

TEST(McpSdkCancel, ABulkActionCancelledThroughTheSdkSendsNoFurtherBatch) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  doubles::GraphDouble graph;
  std::vector<std::string> inbox;
  for (int i = 1; i <= 45; ++i) inbox.push_back(R"({"id":"m)" + std::to_string(i) + R"(","subject":"S"})");
  graph.collection("/me/mailFolders/inbox/messages", inbox);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  graph.batch([released](const doubles::BatchItem&) {
    released.wait_for(std::chrono::seconds(20));
    return doubles::Answer(204, "");
  });
  graph.start();
  e2e::TempHome user;
  e2e::signIn(user, graph);
  std::map<std::string, std::string> env = user.env;
  env["HOME"] = user.home();
  env["VELMORA_CONFIG"] = user.configPath();

  McpPeer client(VELMORA_NODE, {VELMORA_MCP_SDK_BULK_CANCEL, VELMORA_MCP_SDK_DIR, VELMORA_BINARY}, env);
  const std::optional<json::Value> cancelled = client.next(std::chrono::seconds(30));
  ASSERT_TRUE(cancelled.has_value()) << "the client did not get to cancel the call";
  release.set_value();
  std::vector<json::Value> rest;
  EXPECT_EQ(client.finish(&rest), 0);
  ASSERT_EQ(rest.size(), 1U) << "the session closed once the call had stopped";
  std::size_t batches = 0;
  for (const auto& r : graph.requests())
    if (r.method == "POST" && r.path == "/v1.0/$batch") ++batches;
  EXPECT_EQ(batches, 1U) << "the batch in flight when the call was cancelled, and none after it (three were needed for all)";
}

}  // namespace
}  // namespace velmora::sandbox::testing
