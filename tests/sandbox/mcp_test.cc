// `velmora mcp` spoken to line by line over its standard input and output, as
// an agent's client would, with the sandbox as the mailbox.

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "json/reader.h"
#include "json/writer.h"
#include "sandbox/client.h"

namespace velmora::sandbox::testing {
namespace {

using json::Array;
using json::Object;
using json::Value;

class McpAgainstSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    const Tokens tokens = sandbox_.client().signIn();
    const std::string userId = sandbox_.client().get("/me").text({"id"});
    const std::string expiry = std::to_string(std::time(nullptr) + 3000);
    user_.writeConfig(R"({"client_id":")" + std::string(kDemoClientId) + R"(","accounts":[{"id":")" + userId +
                      R"(","username":"dana.whitfield@larkspur.example","access_token":")" + tokens.access +
                      R"(","refresh_token":")" + tokens.refresh + R"(","token_expiry":)" + expiry +
                      R"(}],"active_account":")" + userId + R"("})");
    user_.env["GRAPH_API_URL"] = "http://127.0.0.1:" + std::to_string(sandbox_.port()) + "/v1.0";
  }

  // Runs one session fed these lines (the last one without its newline when
  // cut is set); the answers it printed, by id, and in order.
  std::vector<Value> session(const std::vector<std::string>& lines, bool cut = false) {
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    if (cut && !input.empty()) input.pop_back();
    const e2e::RunResult r = user_.run({"mcp"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Value> answers;
    std::istringstream out(r.out);
    for (std::string line; std::getline(out, line);) {
      Value v;
      try {
        json::decode(line, v);
      } catch (const std::exception&) {
        ADD_FAILURE() << "standard output carries a line that is not JSON: " << line;
      }
      answers.push_back(std::move(v));
    }
    return answers;
  }

  Fixture sandbox_;
  e2e::TempHome user_;
};

const char* kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"t","version":"1"}}})";
const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

std::string call(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}";
}

// The answer with this id (calls are answered as they finish, in any order).
const Value& answerTo(const std::vector<Value>& answers, const Value& id) {
  static const Value kNull;
  for (const Value& a : answers)
    if (a.is<Object>() && a.as<Object>().count("method") == 0 && a.as<Object>().count("id") != 0 &&
        a.as<Object>().at("id") == id)
      return a;
  std::string shown;
  json::Writer(shown).writeValue(id);
  ADD_FAILURE() << "no answer with the id " << shown;
  return kNull;
}

const Value& at(const Value& v, const std::vector<std::string>& path) {
  static const Value kNull;
  const Value* here = &v;
  for (const std::string& key : path) {
    if (!here->is<Object>() || here->as<Object>().count(key) == 0) return kNull;
    here = &here->as<Object>().at(key);
  }
  return *here;
}

std::string text(const Value& v, const std::vector<std::string>& path) {
  const Value& t = at(v, path);
  return t.is<std::string>() ? t.as<std::string>() : "";
}

TEST_F(McpAgainstSandbox, NegotiatesTheProtocolVersion) {
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"}, {"2024-11-05", "2025-11-25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    const auto answers = session({R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                                  std::string(c.asked) + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"});
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(text(answers[0], {"result", "protocolVersion"}), c.answered);
    EXPECT_EQ(at(answers[0], {"result", "capabilities", "tools", "listChanged"}), Value(false));
    EXPECT_EQ(text(answers[0], {"result", "serverInfo", "name"}), "velmora");
  }
}

TEST_F(McpAgainstSandbox, ListsReadOnlyToolsWithSchemas) {
  const auto answers = session({kInit, kInitialized, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  ASSERT_EQ(answers.size(), 2U) << "the notification gets no answer";
  const Array& tools = at(answers[1], {"result", "tools"}).as<Array>();
  ASSERT_FALSE(tools.empty());
  for (const Value& t : tools) {
    const std::string name = text(t, {"name"});
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 64U);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
    EXPECT_EQ(text(t, {"inputSchema", "type"}), "object");
    EXPECT_EQ(text(t, {"outputSchema", "type"}), "object");
    EXPECT_TRUE(at(t, {"inputSchema", "properties", "account"}).is<Object>()) << "every tool takes an account";
    EXPECT_TRUE(at(t, {"inputSchema", "properties", "output"}).isNull());
    EXPECT_EQ(at(t, {"annotations", "readOnlyHint"}), Value(true));
  }
}

TEST_F(McpAgainstSandbox, CallsToolsInOneSession) {
  const Reply listed = sandbox_.client().get("/me/messages?%24top=1");
  const std::string id = listed.items().front().as<Object>().at("id").as<std::string>();
  const auto answers = session({kInit, call(1, "mail_list", R"({"top":3})"), call(2, "mail_get", R"({"message-id":")" + id + R"("})"),
                                call(3, "mail_get", R"({"message-id":")" + id + R"(","max_body_chars":5})"),
                                call(4, "mail_get", R"({"message-id":")" + id + R"(","body":"none"})"),
                                call(5, "folders_list", "{}"),
                                call(6, "mail_list", R"({"from":"nobody@nowhere.example"})")});
  ASSERT_EQ(answers.size(), 7U);
  const Value& list = answerTo(answers, 1);
  EXPECT_EQ(at(list, {"result", "isError"}), Value(false));
  ASSERT_TRUE(at(list, {"result", "structuredContent", "items"}).is<Array>());
  EXPECT_EQ(at(list, {"result", "structuredContent", "items"}).as<Array>().size(), 3U);
  std::string same;
  json::Writer(same).writeValue(at(list, {"result", "structuredContent"}));
  EXPECT_EQ(text(at(list, {"result", "content"}).as<Array>().at(0), {"text"}), same)
      << "the text block holds the same JSON";

  EXPECT_EQ(text(answerTo(answers, 2), {"result", "structuredContent", "result", "id"}), id);
  EXPECT_TRUE(at(answerTo(answers, 2), {"result", "structuredContent", "truncated"}).isNull());
  const std::string cut = text(answerTo(answers, 3), {"result", "structuredContent", "result", "body", "content"});
  EXPECT_EQ(cut.size(), 5U) << cut;
  EXPECT_TRUE(at(answerTo(answers, 3), {"result", "structuredContent", "truncated", "body_chars_dropped"}).is<std::int64_t>());
  EXPECT_EQ(text(answerTo(answers, 4), {"result", "structuredContent", "result", "body", "content"}), "");
  EXPECT_FALSE(at(answerTo(answers, 5), {"result", "structuredContent", "items"}).as<Array>().empty());
  EXPECT_EQ(at(answerTo(answers, 6), {"result", "isError"}), Value(false));
  EXPECT_EQ(at(answerTo(answers, 6), {"result", "structuredContent", "items"}), Value(Array{})) << "an empty listing";
}

TEST_F(McpAgainstSandbox, BadInputGetsClearErrors) {
  struct Case {
    const char* name;
    std::string line;
    std::int64_t rpcCode;  // 0: a tool result with isError
    const char* says;
  } cases[] = {
      {"malformed JSON", "{not json", -32700, "parse error"},
      {"a batch", "[]", -32600, "one JSON-RPC object"},
      {"no jsonrpc member", R"({"id":7,"method":"ping"})", -32600, "JSON-RPC 2.0"},
      {"unknown method", R"({"jsonrpc":"2.0","id":7,"method":"resources/list"})", -32601, "resources/list"},
      {"unknown tool", call(7, "mail_explode", "{}"), -32602, "unknown tool \"mail_explode\""},
      {"unknown argument", call(7, "mail_list", R"({"colour":"red"})"), 0, "unknown argument \"colour\""},
      {"argument of the wrong type", call(7, "mail_list", R"({"top":"many"})"), 0, "\"top\" must be integer"},
      {"page above its bound", call(7, "mail_list", R"({"top":1000})"), 0, "out of range"},
      {"missing required argument", call(7, "mail_get", "{}"), 0, "missing required argument \"message-id\""},
      {"account not stored", call(7, "mail_list", R"({"account":"nobody@example.com"})"), 0, "nobody@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answers = session({kInit, c.line, R"({"jsonrpc":"2.0","id":99,"method":"ping"})"});
    ASSERT_EQ(answers.size(), 3U) << "the session goes on after the bad message";
    const Value& a = answerTo(answers, c.rpcCode == -32700 || (c.rpcCode == -32600 && c.line == "[]") ? Value(nullptr) : Value(7));
    if (c.rpcCode != 0) {
      EXPECT_EQ(at(a, {"error", "code"}), Value(c.rpcCode));
      EXPECT_NE(text(a, {"error", "message"}).find(c.says), std::string::npos) << text(a, {"error", "message"});
    } else {
      EXPECT_EQ(at(a, {"result", "isError"}), Value(true));
      const std::string said = text(at(a, {"result", "content"}).as<Array>().at(0), {"text"});
      EXPECT_NE(said.find(c.says), std::string::npos) << said;
    }
    EXPECT_TRUE(answerTo(answers, 99).is<Object>());
  }
}

TEST_F(McpAgainstSandbox, AnswersEveryCallOfABurst) {
  // Sent at once, run side by side on the session's workers: each answered
  // once, under its own id, with its own result.
  std::vector<std::string> lines = {kInit};
  constexpr int kCalls = 24;
  for (int i = 1; i <= kCalls; ++i)
    lines.push_back(i % 2 == 0 ? call(i, "folders_list", "{}") : call(i, "mail_list", R"({"top":)" + std::to_string(i % 5 + 1) + "}"));
  const auto answers = session(lines);
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls + 1));
  for (int i = 1; i <= kCalls; ++i) {
    SCOPED_TRACE(i);
    const Value& a = answerTo(answers, i);
    EXPECT_EQ(at(a, {"result", "isError"}), Value(false));
    const Value& items = at(a, {"result", "structuredContent", "items"});
    ASSERT_TRUE(items.is<Array>());
    if (i % 2 == 1) EXPECT_EQ(items.as<Array>().size(), static_cast<std::size_t>(i % 5 + 1));
    else EXPECT_FALSE(items.as<Array>().empty());
  }
}

TEST_F(McpAgainstSandbox, RefusesToolsBeforeInitialize) {
  const auto answers = session({R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(at(answers[0], {"error", "code"}), Value(-32600));
}

TEST_F(McpAgainstSandbox, AnswersACallWhoseInputEndsMidLine) {
  const auto answers = session({kInit, call(1, "folders_list", "{}")}, true);
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(at(answers[1], {"result", "isError"}), Value(false));
}

TEST_F(McpAgainstSandbox, DrivenByTheOfficialSdkClient) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  user_.binary = VELMORA_NODE;
  const e2e::RunResult r = user_.run({VELMORA_MCP_SDK_CLIENT, VELMORA_MCP_SDK_DIR, VELMORA_BINARY});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("tools listed and called"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace velmora::sandbox::testing
