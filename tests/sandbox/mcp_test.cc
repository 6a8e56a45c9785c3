// `velmora mcp` spoken to line by line over its standard input and output, as
// an agent's client would, with the sandbox as the mailbox.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/json_path.h"
#include "e2e/mcp_live.h"
#include "json/reader.h"
#include "json/writer.h"
#include "sandbox/client.h"
#include "sandbox/mcp_peer.h"

namespace velmora::sandbox::testing {
namespace {

using json::Array;
using json::Object;
using json::Value;

using e2e::at;
using e2e::LiveSession;

// Drives `velmora mcp` as a child process against a sandbox mailbox and compares what its tools
// claim with what the mailbox holds. session() hands over a whole script of lines and looks at the
// output after the exit, which suits calls that do not depend on each other. Tests in which a line
// needs an earlier answer, such as a cursor, a token or a question's ID, talk through LiveSession
// or McpPeer instead. sandbox_.client() reaches the mailbox without going through the server, so
// it supplies the expected values and confirms or rules out side effects.
class McpAgainstSandbox : public ::testing::Test {
 protected:
  // Runs before each test on a fresh fixture object, so no mailbox change carries over from one
  // test to the next. The account named here is known to velmora but not signed in;
  // BadInputGetsClearErrors and RefusesCursorsFromElsewhere rely on that.
  void SetUp() override { signInVelmora(sandbox_, user_, R"({"id":"lee-0000","username":"lee.okafor@larkspur.example"})"); }

  // Runs one session fed these lines (the last one without its newline when
  // cut is set); the answers it printed, by id, and in order.
  std::vector<Value> session(const std::vector<std::string>& lines, bool cut = false,
                             const std::vector<std::string>& flags = {}) {
    std::string input;
    for (const std::string& l : lines) input += l + "\n";
    // Each line was given its own newline above, so exactly the last one goes: the lines a and b
    // become "a\nb" instead of "a\nb\n". The server then meets the end of its input in the middle
    // of a line.
    if (cut && !input.empty()) input.pop_back();
    std::vector<std::string> args{"mcp"};
    args.insert(args.end(), flags.begin(), flags.end());
    // All the input is fixed before the process starts, so no line can quote an earlier answer.
    // The exit status is part of every check made through here: a session whose requests were
    // refused must still end with 0.
    const e2e::RunResult r = user_.run(args, input);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Value> answers;
    std::istringstream out(r.out);
    // The transport puts one message on a line, so splitting at newlines is enough to separate the
    // answers.
    for (std::string line; std::getline(out, line);) {
      Value v;
      try {
        json::decode(line, v);
      } catch (const std::exception&) {
        // The failure is recorded without leaving the loop, and a value is still pushed for the
        // bad line. The count and the positions of the answers therefore keep matching the lines
        // printed.
        ADD_FAILURE() << "standard output carries a line that is not JSON: " << line;
      }
      answers.push_back(std::move(v));
    }
    return answers;
  }

  Fixture sandbox_;
  e2e::TempHome user_;
};

// Uses the ID 0, so the calls of a script can count from 1. It declares no elicitation capability,
// which makes this a client that cannot be asked for confirmation; kInitAsking is the counterpart
// that can.
const char* kInit =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
    R"("clientInfo":{"name":"t","version":"1"}}})";
// Has no id, which makes it a notification in JSON-RPC: nothing is printed for it, and tests that
// send it must not count an answer for it.
const char* kInitialized = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

// The arguments are pasted in as raw JSON and must be a complete object, "{}" when there are none.
// The tool name is not escaped either. For example, call(1, "folders_list", "{}") ends in
// "params":{"name":"folders_list","arguments":{}}}.
std::string call(int id, const std::string& tool, const std::string& arguments) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + arguments + "}}";
}

// The answer with this id (calls are answered as they finish, in any order).
const Value& answerTo(const std::vector<Value>& answers, const Value& id) {
  // Static because the function returns a reference, which must outlive the call even when nothing
  // matched. In the matching case the reference points into answers, so the vector has to stay
  // alive and unchanged while the result is used.
  static const Value kNull;
  // Messages with a method are passed over, since a request of the server's own may carry the same
  // ID as one of the client's. The first match wins; a second answer under one ID shows only in
  // the size checks the tests make beforehand.
  for (const Value& a : answers)
    if (a.is<Object>() && a.as<Object>().count("method") == 0 && a.as<Object>().count("id") != 0 &&
        a.as<Object>().at("id") == id)
      return a;
  std::string shown;
  json::Writer(shown).writeValue(id);
  ADD_FAILURE() << "no answer with the id " << shown;
  return kNull;
}

// Gives "" for anything that is not a string, so a missing member and an empty one look the same.
// Callers use this on purpose: a listing without next_cursor ends the walk, and an absent mode
// compares equal to "".
std::string text(const Value& v, const std::vector<std::string>& path) {
  const Value& t = at(v, path);
  return t.is<std::string>() ? t.as<std::string>() : "";
}

// A version the server speaks comes back unchanged. An older one it does not speak, 2024-11-05
// here, is answered with 2025-11-25 instead of an error, which leaves it to the client to go on or
// to hang up.
TEST_F(McpAgainstSandbox, NegotiatesTheProtocolVersion) {
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2025-06-18", "2025-06-18"}, {"2025-11-25", "2025-11-25"}, {"2024-11-05", "2025-11-25"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    // Each case needs a process of its own, since a session is initialized once; session() starts
    // a new one on each call.
    const auto answers = session({R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":")" +
                                  std::string(c.asked) + R"(","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})"});
    ASSERT_EQ(answers.size(), 1U);
    EXPECT_EQ(text(answers[0], {"result", "protocolVersion"}), c.answered);
    EXPECT_EQ(at(answers[0], {"result", "capabilities", "tools", "listChanged"}), Value(false));
    EXPECT_EQ(text(answers[0], {"result", "serverInfo", "name"}), "velmora");
  }
}

// What each tool of the default set may do: 'r' reads, 'w' changes, 'd' sends,
// deletes, overwrites or applies bulk changes.
const std::map<std::string, char> kEffects = {
    {"accounts_list", 'r'},         {"mail_list", 'r'},
    {"mail_get", 'r'},              {"mail_send", 'd'},
    {"mail_compose", 'd'},          {"mail_update", 'w'},
    {"mail_delete", 'd'},           {"mail_bulk", 'd'},
    {"mail_attachments_list", 'r'}, {"mail_attachments_download", 'w'},
    {"folders_list", 'r'},          {"mail_delta", 'r'},
    {"mail_autoreply_get", 'r'},    {"mail_autoreply_set", 'd'},
    {"calendar_list", 'r'},         {"calendar_get", 'r'},
    {"calendar_create", 'd'},       {"calendar_update", 'd'},
    {"calendar_delete", 'd'},       {"calendar_respond", 'd'},
    {"calendar_availability", 'r'}, {"contacts_list", 'r'},
    {"contacts_get", 'r'},          {"tasks_list", 'r'},
    {"tasks_update", 'd'},
};

// A set, so the order in which the server lists its tools does not matter to the comparison.
// Duplicates collapse here.
std::set<std::string> namesOf(const Value& listed) {
  std::set<std::string> names;
  for (const Value& t : at(listed, {"result", "tools"}).as<Array>()) names.insert(text(t, {"name"}));
  return names;
}

// Holds the published tool list against kEffects. A new tool has to be entered in that table with
// its effect before this test passes, which makes whoever adds it decide what the hints should
// say.
TEST_F(McpAgainstSandbox, ListsTheToolsWithSchemasAndHonestHints) {
  const auto answers = session({kInit, kInitialized, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  // Three lines go in and two answers come out: the initialized notification in the middle has no
  // ID to answer under. That is why the tool list is at index 1.
  ASSERT_EQ(answers.size(), 2U) << "the notification gets no answer";
  const Array& tools = at(answers[1], {"result", "tools"}).as<Array>();
  EXPECT_EQ(tools.size(), kEffects.size());
  for (const Value& t : tools) {
    const std::string name = text(t, {"name"});
    SCOPED_TRACE(name);
    EXPECT_LE(name.size(), 64U);
    EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos);
    EXPECT_EQ(text(t, {"inputSchema", "type"}), "object");
    EXPECT_EQ(text(t, {"outputSchema", "type"}), "object");
    EXPECT_TRUE(at(t, {"inputSchema", "properties", "account"}).is<Object>()) << "every tool takes an account";
    // These options must not be offered as arguments of a tool, so their names may not appear in
    // any input schema.
    for (const char* never : {"output", "editor", "body-stdin", "dry-run"})
      EXPECT_TRUE(at(t, {"inputSchema", "properties", never}).isNull()) << never;
    // Having a "top" argument is what marks a tool as a paged listing here; each such tool must
    // then take a cursor too, or its later pages could not be reached.
    const bool paged = at(t, {"inputSchema", "properties", "top"}).is<Object>();
    // The two sides are compared as booleans, so this fails both when a listing offers "all" and
    // when mail_compose stops offering it.
    EXPECT_EQ(at(t, {"inputSchema", "properties", "all"}).is<Object>(), name == "mail_compose")
        << "a page is one page; a reply may go to all";
    if (paged) {
      EXPECT_TRUE(at(t, {"inputSchema", "properties", "cursor"}).is<Object>());
    }
    // Has to stop the test before the lookup below: std::map::at throws for a missing key, which
    // would hide the name of the tool behind an exception.
    ASSERT_EQ(kEffects.count(name), 1U) << "a tool outside the table";
    const char effect = kEffects.at(name);
    EXPECT_EQ(at(t, {"annotations", "readOnlyHint"}), Value(effect == 'r'));
    // In MCP the destructive hint means something only for a tool that is not read-only, so it is
    // left unchecked for the 'r' tools. A 'w' tool must say false outright, because the protocol's
    // default for a missing hint is true.
    if (effect != 'r') {
      EXPECT_EQ(at(t, {"annotations", "destructiveHint"}), Value(effect == 'd'));
    }
    // Checked for reads alone; the table does not record whether a write may be repeated without
    // further effect.
    if (effect == 'r') {
      EXPECT_EQ(at(t, {"annotations", "idempotentHint"}), Value(true));
    }
  }
}

// The expected sets are worked out from kEffects with a predicate for each case, so a tool added
// to the table is covered without editing the cases. Flags narrow each other: tasks with
// --read-only leaves tasks_list, because tasks_update is a 'd' tool.
TEST_F(McpAgainstSandbox, OffersTheGroupsAndModesAsked) {
  struct Case {
    std::vector<std::string> flags;
    std::function<bool(const std::string&)> wanted;
  } cases[] = {
      {{"--read-only"}, [](const std::string& n) { return kEffects.at(n) == 'r'; }},
      {{"--tools", "calendar,accounts"},
       [](const std::string& n) { return n.rfind("calendar_", 0) == 0 || n == "accounts_list"; }},
      {{"--tools=tasks", "--read-only"}, [](const std::string& n) { return n == "tasks_list"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags.front());
    // The list is asked for straight after initialize, without the initialized notification, and
    // must be answered all the same. Two lines therefore give two answers.
    const auto answers = session({kInit, R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"}, false, c.flags);
    ASSERT_EQ(answers.size(), 2U);
    std::set<std::string> expected;
    for (const auto& [name, effect] : kEffects)
      if (c.wanted(name)) expected.insert(name);
    EXPECT_EQ(namesOf(answers[1]), expected);
  }
  // One unknown group spoils the whole option, even beside the known group mail. The process exits
  // with 1 instead of serving a smaller set, and the message has to name the group that was wrong.
  const e2e::RunResult bad = user_.run({"mcp", "--tools", "mail,weather"}, "");
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("unknown tool group"), std::string::npos) << bad.err;
  EXPECT_NE(bad.err.find("weather"), std::string::npos) << bad.err;
}

// Two kinds of refusal are kept apart. A write under --read-only gives a tool result with isError
// whose text names the flag, while a tool from a group that was not offered gives the JSON-RPC
// error -32602, as an unknown tool does.
TEST_F(McpAgainstSandbox, ReadOnlyRefusesWritesAndLeavesTheMailboxAlone) {
  const Reply listed = sandbox_.client().get("/me/messages?%24top=1");
  const std::string id = listed.items().front().as<Object>().at("id").as<std::string>();
  // Deleting moves a message to another folder, so the parent folder noted before the session is
  // what shows afterwards whether the message was touched.
  const std::string folder = sandbox_.client().get("/me/messages/" + id).text({"parentFolderId"});
  // calendar_list only reads, so --read-only would allow it; it is the "mail" group alone that
  // keeps it out. The delete is in an offered group and is stopped by --read-only alone.
  const auto answers = session({kInit, call(1, "mail_delete", R"({"message-id":")" + id + R"("})"),
                                call(2, "calendar_list", R"({"top":2})")},
                               false, {"--read-only", "--tools", "mail"});
  ASSERT_EQ(answers.size(), 3U);
  EXPECT_EQ(at(answerTo(answers, 1), {"result", "isError"}), Value(true));
  EXPECT_NE(text(at(answerTo(answers, 1), {"result", "content"}).as<Array>().at(0), {"text"}).find("--read-only"),
            std::string::npos);
  EXPECT_EQ(sandbox_.client().get("/me/messages/" + id).text({"parentFolderId"}), folder) << "the message stayed";
  EXPECT_EQ(at(answerTo(answers, 2), {"error", "code"}), Value(-32602)) << "a group not offered has no tools";
}

// The IDs, in order, of every message a listing gives when walked page by
// page with these page sizes in turn (the last one repeated).
std::vector<std::string> walkByCursor(LiveSession& live, const std::string& tool, const std::string& filters,
                                      const std::vector<int>& tops, int& calls, int& cut) {
  // calls and cut are results for the caller and are set to zero below, so one pair of variables
  // can serve several walks.
  std::vector<std::string> ids;
  std::string cursor;
  calls = 0;
  cut = 0;
  do {
    // Picks the size by the number of calls already made and stays on the last entry once the list
    // is used up. With {4, 7, 3, 20} the pages ask for 4, 7, 3, 20, 20 and so on; a single entry
    // gives equal pages.
    const int top = tops[std::min<std::size_t>(static_cast<std::size_t>(calls), tops.size() - 1)];
    // filters is a fragment without braces, such as "folder":"inbox", so the comma is added only
    // when there is one. The first request reads {"folder":"inbox","top":4}; later ones add the
    // cursor and repeat the filter, while "top" may differ from the page before.
    std::string args = "{" + filters + (filters.empty() ? "" : ",") + "\"top\":" + std::to_string(top);
    if (!cursor.empty()) args += R"(,"cursor":")" + cursor + "\"";
    args += "}";
    // IDs run from 100 upwards within a walk. A second walk in the same session uses them again,
    // which works because ask() has had the answer to one call before the next is sent; only an ID
    // still in flight is refused.
    const Value answer = live.ask(call(100 + calls, tool, args));
    ++calls;
    EXPECT_EQ(at(answer, {"result", "isError"}), Value(false)) << json::toJson(answer);
    const Value& items = at(answer, {"result", "structuredContent", "items"});
    // Leaves the loop instead of calling as<Array>() on something else. The IDs gathered so far
    // are returned, and the caller's comparison with the full listing reports the gap.
    if (!items.is<Array>()) break;
    EXPECT_LE(items.as<Array>().size(), static_cast<std::size_t>(top));
    // Counts the pages that held fewer items than were fetched for them. Items dropped from a page
    // must come again through its cursor, which the comparison of all the IDs checks.
    if (at(answer, {"result", "structuredContent", "truncated", "items_dropped"}).is<std::int64_t>()) ++cut;
    for (const Value& item : items.as<Array>()) ids.push_back(text(item, {"id"}));
    // The last page has no next_cursor, text() turns that into "", and the loop ends. The limit of
    // 100 calls stops the walk if the server keeps handing out cursors.
    cursor = text(answer, {"result", "structuredContent", "next_cursor"});
  } while (!cursor.empty() && calls < 100);
  return ids;
}

TEST_F(McpAgainstSandbox, PagesAListingToItsEndByCursor) {
  // Fetched in one page straight from the sandbox, newest first, which is the order mail_list must
  // follow. The walks are compared with it element by element, so a repeated, missing or misplaced
  // message fails.
  const Reply inbox =
      sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=999&%24select=id&%24orderby=receivedDateTime%20desc");
  std::vector<std::string> expected;
  for (const Value& item : inbox.items()) expected.push_back(text(item, {"id"}));
  ASSERT_GT(expected.size(), 12U) << "the inbox needs several pages";
  LiveSession live(user_, {});
  ASSERT_FALSE(live.ask(kInit).isNull());
  struct Case {
    const char* name;
    std::vector<int> tops;
    bool cut;  // pages end early at the byte bound
  } cases[] = {{"pages of twenty", {20}, false},
               {"pages of changing size", {4, 7, 3, 20}, false},
               {"pages cut short by the byte bound", {100}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int calls = 0;
    int cut = 0;
    EXPECT_EQ(walkByCursor(live, "mail_list", R"("folder":"inbox")", c.tops, calls, cut), expected);
    // Needs at least three pages, so that one cursor comes from a page that was itself reached by
    // a cursor.
    EXPECT_GT(calls, 2);
    // Works in both directions: the large page must hit the byte bound at least once, and the
    // small pages must not hit it at all.
    EXPECT_EQ(cut > 0, c.cut);
  }
}

// A cursor is tied to the process, the listing and the account it was given for. Each case breaks
// one of these ties or damages the text, and the error must say which kind of mismatch it was.
TEST_F(McpAgainstSandbox, RefusesCursorsFromElsewhere) {
  LiveSession live(user_, {});
  ASSERT_FALSE(live.ask(kInit).isNull());
  const std::string cursor =
      text(live.ask(call(1, "mail_list", R"({"top":2})")), {"result", "structuredContent", "next_cursor"});
  // Needed before the edit below, which writes to a character of the cursor and so must have one
  // to write to.
  ASSERT_FALSE(cursor.empty());
  std::string edited = cursor;
  // Changes one character inside the text, a third of the way in: index 30 of a cursor of 90.
  // Choosing B when an A is already there makes sure the result differs from the original.
  edited[edited.size() / 3] = edited[edited.size() / 3] == 'A' ? 'B' : 'A';
  std::string otherProcess;
  {
    // A second server with the same home and the same arguments, so the process is the only thing
    // that differs. Its cursor has to be refused by the first server even though it would name the
    // same listing.
    LiveSession other(user_, {});
    other.ask(kInit);
    otherProcess =
        text(other.ask(call(1, "mail_list", R"({"top":2})")), {"result", "structuredContent", "next_cursor"});
  }
  ASSERT_FALSE(otherProcess.empty());
  // The last case names an account that is not signed in, yet the message must be about the
  // cursor. The cursor's account is thus compared before the missing sign-in is reported.
  struct Case {
    const char* name;
    std::string tool;
    std::string arguments;
    const char* says;
  } cases[] = {
      {"edited by hand", "mail_list", R"({"cursor":")" + edited + R"("})", "not one this server gave"},
      {"not a cursor", "mail_list", R"({"cursor":"https://evil.example/v1.0/me/messages"})", "not one this server gave"},
      {"from another server", "mail_list", R"({"cursor":")" + otherProcess + R"("})", "not one this server gave"},
      {"from another listing", "contacts_list", R"({"cursor":")" + cursor + R"("})", "another listing"},
      {"for another account", "mail_list",
       R"({"account":"lee.okafor@larkspur.example","cursor":")" + cursor + R"("})", "another account"},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Value a = live.ask(call(id++, c.tool, c.arguments));
    EXPECT_EQ(at(a, {"result", "isError"}), Value(true));
    const std::string said = text(at(a, {"result", "content"}).as<Array>().at(0), {"text"});
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  // None of the refusals above may use up or spoil the good cursor, although two of the cases sent
  // that very cursor with a wrong listing or account.
  const Value still = live.ask(call(id, "mail_list", R"({"cursor":")" + cursor + R"("})"));
  EXPECT_EQ(at(still, {"result", "isError"}), Value(false)) << "the cursor itself still leads on";
}


// The calls are all written at once and may finish in any order, so results are looked up by ID
// and not by position.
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
  // Compares the text block as a string with what the writer makes of structuredContent. Clients
  // that read only the text must get the same data, not a summary.
  EXPECT_EQ(text(at(list, {"result", "content"}).as<Array>().at(0), {"text"}), same)
      << "the text block holds the same JSON";

  EXPECT_EQ(text(answerTo(answers, 2), {"result", "structuredContent", "result", "id"}), id);
  // The truncated member is there only when something was cut, so its absence tells the client
  // that the result is whole. The call with five body characters below must have it, with the
  // number of characters dropped.
  EXPECT_TRUE(at(answerTo(answers, 2), {"result", "structuredContent", "truncated"}).isNull());
  const std::string cut = text(answerTo(answers, 3), {"result", "structuredContent", "result", "body", "content"});
  EXPECT_EQ(cut.size(), 5U) << cut;
  EXPECT_TRUE(at(answerTo(answers, 3), {"result", "structuredContent", "truncated", "body_chars_dropped"}).is<std::int64_t>());
  EXPECT_EQ(text(answerTo(answers, 4), {"result", "structuredContent", "result", "body", "content"}), "");
  EXPECT_FALSE(at(answerTo(answers, 5), {"result", "structuredContent", "items"}).as<Array>().empty());
  EXPECT_EQ(at(answerTo(answers, 6), {"result", "isError"}), Value(false));
  // An empty result has to be an empty array. A null or missing "items" would compare unequal
  // here, and a client could not tell it from a failure.
  EXPECT_EQ(at(answerTo(answers, 6), {"result", "structuredContent", "items"}), Value(Array{})) << "an empty listing";
}

// Messages the protocol layer cannot accept get a JSON-RPC error with a code. Wrong arguments to a
// tool that exists come back as a tool result with isError instead, where a model can read the
// text and try again; rpcCode 0 marks those cases.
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
      {"account not signed in", call(7, "mail_list", R"({"account":"lee.okafor"})"), 0, "velmora auth login"},
      {"write for an account not signed in", call(7, "mail_update", R"({"account":"lee.okafor","action":"read","message-id":"m"})"),
       0, "velmora auth login"},
      {"no such action", call(7, "mail_update", R"({"action":"burn","message-id":"m"})"), 0,
       "must be one of read, categorize, move"},
      {"an argument of another action", call(7, "mail_update", R"({"action":"read","message-id":"m","to":"archive"})"),
       0, "unknown argument \"to\" for mail_update read"},
      {"an action's own required argument", call(7, "mail_update", R"({"action":"move","message-id":"m"})"), 0,
       "missing required argument \"to\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The ping after the bad line shows that the session goes on. Three lines must give three
    // answers: initialize, the error, and the ping.
    const auto answers = session({kInit, c.line, R"({"jsonrpc":"2.0","id":99,"method":"ping"})"});
    ASSERT_EQ(answers.size(), 3U) << "the session goes on after the bad message";
    // JSON-RPC answers with a null ID when no request ID could be read, which holds for the
    // unparsable line and for the batch. The case without a jsonrpc member has the same code as
    // the batch, but its ID 7 is readable and must be echoed, hence the extra look at the line
    // itself.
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

// Even IDs list folders and odd ones list mail with a page size taken from the ID, so a result
// delivered under the wrong ID shows up by its shape or its length.
TEST_F(McpAgainstSandbox, AnswersEveryCallOfABurst) {
  // Sent at once, run side by side on the session's workers: each answered
  // once, under its own id, with its own result.
  std::vector<std::string> lines = {kInit};
  constexpr int kCalls = 24;
  for (int i = 1; i <= kCalls; ++i)
    lines.push_back(i % 2 == 0 ? call(i, "folders_list", "{}") : call(i, "mail_list", R"({"top":)" + std::to_string(i % 5 + 1) + "}"));
  const auto answers = session(lines);
  // One more than the calls, for initialize. Together with the lookup of each ID below, this rules
  // out both lost and doubled answers.
  ASSERT_EQ(answers.size(), static_cast<std::size_t>(kCalls + 1));
  for (int i = 1; i <= kCalls; ++i) {
    SCOPED_TRACE(i);
    const Value& a = answerTo(answers, i);
    EXPECT_EQ(at(a, {"result", "isError"}), Value(false));
    const Value& items = at(a, {"result", "structuredContent", "items"});
    ASSERT_TRUE(items.is<Array>());
    // Matches the page size asked for above: call 3 wants 3 % 5 + 1 = 4 items, call 5 wants 1 and
    // call 7 wants 3. Neighbouring mail calls thus expect different lengths.
    if (i % 2 == 1) EXPECT_EQ(items.as<Array>().size(), static_cast<std::size_t>(i % 5 + 1));
    else EXPECT_FALSE(items.as<Array>().empty());
  }
}

// Uses a message whose stored body is HTML, since with a plain one the default, "text" and "html"
// could not be told apart.
TEST_F(McpAgainstSandbox, GivesBodiesInTheFormAsked) {
  const Reply all = sandbox_.client().get("/me/messages?%24top=100&%24select=id,body");
  std::string html;
  for (const Value& m : all.items())
    if (text(m, {"body", "contentType"}) == "html") html = text(m, {"id"});
  ASSERT_FALSE(html.empty()) << "the sandbox holds an HTML message";
  struct Case {
    const char* body;  // nullptr: the default
    const char* contentType;
    bool markup;
    bool empty;
  } cases[] = {{nullptr, "text", false, false}, {"text", "text", false, false}, {"html", "html", true, false},
               {"none", "text", false, true}};
  std::vector<std::string> lines{kInit};
  for (const Case& c : cases) {
    std::string args = R"({"message-id":")" + html + "\"";
    // The argument is left out altogether for the default case, which must then behave as "text"
    // does.
    if (c.body != nullptr) args += R"(,"body":")" + std::string(c.body) + "\"";
    // kInit is already in the vector, so its size is the next free ID: the first case gets 1, the
    // second 2. The lookup below counts on this when it asks for i + 1.
    lines.push_back(call(static_cast<int>(lines.size()), "mail_get", args + "}"));
  }
  const auto answers = session(lines);
  ASSERT_EQ(answers.size(), lines.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.body ? c.body : "default");
    const Value& got =
        at(answerTo(answers, static_cast<std::int64_t>(i + 1)), {"result", "structuredContent", "result", "body"});
    EXPECT_EQ(text(got, {"contentType"}), c.contentType);
    const std::string content = text(got, {"content"});
    // A '<' in the content stands for markup. The plain forms must have none, which shows that the
    // body was converted and not merely labelled as text.
    EXPECT_EQ(content.find('<') != std::string::npos, c.markup) << content;
    EXPECT_EQ(content.empty(), c.empty);
  }
}

// Asks for a million characters of a body of 200000, so the caller's own limit cannot be what
// shortens it. Only the server's bound on the size of a result is left to do so.
TEST_F(McpAgainstSandbox, KeepsEveryResultUnderItsByteBoundAndSaysWhereItWasCut) {
  const std::string huge(200000, 'x');
  const Reply made = sandbox_.client().post(
      "/me/messages", R"({"subject":"big","body":{"contentType":"text","content":")" + huge + R"("}})");
  ASSERT_EQ(made.status, 201) << made.body;
  const std::string id = made.text({"id"});
  const auto answers = session({kInit, call(1, "mail_get", R"({"message-id":")" + id + R"(","max_body_chars":1000000})")});
  ASSERT_EQ(answers.size(), 2U);
  const Value& result = at(answerTo(answers, 1), {"result"});
  EXPECT_EQ(at(result, {"isError"}), Value(false));
  const std::string said = text(at(result, {"content"}).as<Array>().at(0), {"text"});
  EXPECT_LE(said.size(), 40000U);
  // The lower limit guards against a cut that throws away far more than it must. With the check
  // above it, the text has to be between 30001 and 40000 bytes.
  EXPECT_GT(said.size(), 30000U) << "cut to the bound, not far below it";
  // The cut is reported as the path of the shortened field, so the client knows which value is
  // incomplete. The subject checked below has to survive, since only the long field gives way.
  EXPECT_EQ(at(result, {"structuredContent", "truncated", "cut"}), Value(Array{"result.body.content"}));
  EXPECT_EQ(text(result, {"structuredContent", "result", "subject"}), "big");
}

// A result too large for the bound is made smaller by showing messages in brief, not by leaving
// some out. The delta token moves past everything in the answer, so a message dropped here would
// not come again, unlike the dropped items of a paged listing.
TEST_F(McpAgainstSandbox, ASynchronisationTooLargeComesInBriefAndLosesNothing) {
  const Reply inbox = sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=999&%24select=id");
  LiveSession live(user_, {});
  ASSERT_FALSE(live.ask(kInit).isNull());
  const Value first = live.ask(call(1, "mail_delta", R"({"folder":"inbox"})"));
  const Value& changes = at(first, {"result", "structuredContent", "result"});
  ASSERT_TRUE(at(changes, {"messages"}).is<Array>()) << json::toJson(first);
  const Array& messages = at(changes, {"messages"}).as<Array>();
  // The same number as the sandbox itself gives for the folder, although the bodies did not fit.
  EXPECT_EQ(messages.size(), inbox.items().size()) << "every message of the folder, none left out";
  EXPECT_NE(text(first, {"result", "structuredContent", "truncated", "reason"}).find("shown by its ID"),
            std::string::npos);
  EXPECT_TRUE(at(messages.front(), {"body"}).isNull()) << "in brief";
  EXPECT_FALSE(text(messages.front(), {"subject"}).empty());
  EXPECT_LE(text(at(first, {"result", "content"}).as<Array>().at(0), {"text"}).size(), 40000U);
  const std::string token = text(changes, {"delta_token"});
  // The token is sent back word for word in the second call, so the byte bound may not shorten it.
  ASSERT_FALSE(token.empty()) << "the token comes whole";

  const std::string id = text(inbox.items().at(0), {"id"});
  // The single change between the two synchronisations, made directly in the sandbox. The second
  // call must then return this message and no other.
  ASSERT_EQ(sandbox_.client().patch("/me/messages/" + id, R"({"isRead":false})").status, 200);
  const Value next = live.ask(call(2, "mail_delta", R"({"folder":"inbox","token":")" + token + R"("})"));
  const Value& changed = at(next, {"result", "structuredContent", "result", "messages"});
  ASSERT_TRUE(changed.is<Array>()) << json::toJson(next);
  ASSERT_EQ(changed.as<Array>().size(), 1U) << "the token goes on from where the first call ended";
  EXPECT_EQ(text(changed.as<Array>().at(0), {"id"}), id);
}

// Follows a run of reads, previews, writes and a failure, then reads the log line by line. The
// calls go through a LiveSession because their order matters: the message marked read by the first
// call is deleted by the fourth.
TEST_F(McpAgainstSandbox, AuditsEveryWriteCallWithoutContent) {
  const std::string audit = user_.home() + "/audit.jsonl";
  const Reply listed = sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=2");
  const std::string first = listed.items().at(0).as<Object>().at("id").as<std::string>();
  const std::string second = listed.items().at(1).as<Object>().at("id").as<std::string>();
  // The bulk action filters by the sender of the second message, so that message must be among its
  // targets, whatever else the same sender has written.
  const std::string sender = text(listed.items().at(1), {"from", "emailAddress", "address"});
  // One call after another: each depends on what the one before it did.
  std::vector<Value> answers;
  {
    // --no-confirm lets the destructive calls through; the questions have tests of their own
    // further down.
    LiveSession live(user_, {"--audit", audit, "--no-confirm"});
    for (const std::string& line :
         {std::string(kInit), call(1, "mail_update", R"({"action":"read","message-id":")" + first + R"("})"),
          call(2, "mail_bulk", R"({"action":"read","from":")" + sender + R"("})"),
          call(3, "mail_bulk", R"({"action":"read","from":")" + sender + R"(","apply":true})"),
          call(4, "mail_delete", R"({"message-id":")" + first + R"("})"), call(5, "mail_list", R"({"top":1})"),
          call(6, "mail_delete", R"({"message-id":"no-such-message"})"),
          call(7, "mail_send", R"({"to":["ann@example.com"],"subject":"Private","body":"the secret plan"})")})
      answers.push_back(live.ask(line));
  }
  ASSERT_EQ(answers.size(), 8U);
  EXPECT_EQ(at(answers[2], {"result", "structuredContent", "result", "dry_run"}), Value(true)) << "a preview";
  EXPECT_GT(at(answers[3], {"result", "structuredContent", "result", "succeeded"}).as<std::int64_t>(), 0);
  struct stat st {};
  ASSERT_EQ(stat(audit.c_str(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: reading and writing for the
  // owner, nothing for anyone else.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  const std::string logged = e2e::readFile(audit);
  // Searches the raw text of the log, so the message's content is found wherever it might have
  // slipped in. The loop further down checks member names as well, line by line.
  EXPECT_EQ(logged.find("secret plan"), std::string::npos) << "no content in the log";
  EXPECT_EQ(logged.find("Private"), std::string::npos) << "no subject in the log";
  std::istringstream in(logged);
  std::vector<Value> lines;
  for (std::string line; std::getline(in, line);) {
    Value v;
    json::decode(line, v);
    lines.push_back(std::move(v));
  }
  // One entry for each write call, in the order they were sent. A preview and a failed delete are
  // logged too, the latter with the ID that was asked for although no such message exists.
  struct Expected {
    const char* tool;
    const char* outcome;
    std::string target;
  } expected[] = {{"mail_update", "succeeded", first},
                  {"mail_bulk", "previewed", second},
                  {"mail_bulk", "succeeded", second},
                  {"mail_delete", "succeeded", first},
                  {"mail_delete", "failed", "no-such-message"},
                  {"mail_send", "succeeded", "ann@example.com"}};
  // Seven tool calls were made and six are expected, because mail_list only reads.
  ASSERT_EQ(lines.size(), std::size(expected)) << "one line per write call, none for a read";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(text(lines[i], {"tool"}), expected[i].tool);
    EXPECT_EQ(text(lines[i], {"outcome"}), expected[i].outcome);
    EXPECT_EQ(text(lines[i], {"account"}), "dana.whitfield@larkspur.example");
    // The form YYYY-MM-DDThh:mm:ssZ has 10 characters for the date, 1 for the T, 8 for the time
    // and 1 for the Z, 20 in all. A fraction of a second or a numeric offset would change the
    // length.
    EXPECT_EQ(text(lines[i], {"time"}).size(), 20U) << "an ISO 8601 time in UTC";
    const Value& targets = at(lines[i], {"targets"});
    ASSERT_TRUE(targets.is<Array>());
    const Array& ids = targets.as<Array>();
    // Looks for the target among the others, since a bulk action may list further messages of the
    // same sender.
    EXPECT_NE(std::find(ids.begin(), ids.end(), Value(expected[i].target)), ids.end());
    for (const char* never : {"body", "subject", "content", "arguments"})
      EXPECT_TRUE(at(lines[i], {never}).isNull()) << never;
  }
  EXPECT_EQ(sandbox_.client().get("/me/messages/" + second).at({"isRead"}), Value(true)) << "the bulk read applied";
}

// Differs from kInit by the elicitation capability. Its empty object names no mode and is taken as
// support for forms, so the server may put its questions to this client.
const char* kInitAsking =
    R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-11-25",)"
    R"("capabilities":{"elicitation":{}},"clientInfo":{"name":"t","version":"1"}}})";

// Calls tool and answers the question the server puts to the user with
// action; the question's text and the call's answer.
std::pair<std::string, Value> callAnswering(LiveSession& live, int id, const std::string& tool,
                                            const std::string& arguments, const char* action) {
  // Sends without waiting for the answer, because the next message may be a question that has to
  // be answered first. Using ask() here would mix up the two.
  live.send(call(id, tool, arguments));
  Value message = live.next();
  // Stays empty when the first message is not a question; that message is then already the call's
  // answer and is returned as it is.
  std::string asked;
  if (text(message, {"method"}) == "elicitation/create") {
    asked = text(message, {"params", "message"});
    // Echoes the question's ID through the JSON writer, so a number stays a number and a string
    // keeps its quotes. The content member goes only with "accept", as declining has no form data
    // to give.
    std::string reply = R"({"jsonrpc":"2.0","id":)" + json::toJson(at(message, {"id"})) +
                        R"(,"result":{"action":")" + action + "\"" +
                        (std::string(action) == "accept" ? R"(,"content":{})" : "") + "}}";
    live.send(reply);
    // Takes the very next message as the answer to the call. This fits as long as the server
    // prints nothing in between, so the helper suits calls made without a progress token.
    message = live.next();
  }
  return {asked, message};
}

// Each destructive tool is tried with a refusal, and the mailbox is compared before and after. One
// accepted delete then shows that the question leads to the action when the user agrees.
TEST_F(McpAgainstSandbox, AsksTheUserBeforeDestructiveCallsAndDoesNothingWhenDeclined) {
  const Reply listed = sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=3");
  // Reads from the listing taken at the start, so an index keeps meaning the same message after
  // the mailbox has changed.
  const auto idOf = [&listed](std::size_t i) { return text(listed.items().at(i), {"id"}); };
  const std::string subject = text(listed.items().at(0), {"subject"});
  const std::string sender = text(listed.items().at(1), {"from", "emailAddress", "address"});
  const auto folderOf = [this](const std::string& id) {
    return sandbox_.client().get("/me/messages/" + id).text({"parentFolderId"});
  };
  const std::string inbox = folderOf(idOf(0));
  // Counts unread messages over the whole mailbox and not only the Inbox, since the bulk action
  // could mark a message read in any folder.
  const auto unreadCount = [this] {
    return sandbox_.client().get("/me/messages?%24top=999&%24filter=isRead%20eq%20false").items().size();
  };
  LiveSession live(user_, {});
  ASSERT_FALSE(live.ask(kInitAsking).isNull());

  // Declined: nothing is done, and the result says so.
  auto [asked, declined] =
      callAnswering(live, 1, "mail_delete", R"({"message-id":")" + idOf(0) + R"("})", "decline");
  EXPECT_NE(asked.find(subject), std::string::npos) << "the question names the message: " << asked;
  EXPECT_EQ(at(declined, {"result", "isError"}), Value(true));
  EXPECT_NE(text(at(declined, {"result", "content"}).as<Array>().at(0), {"text"}).find("declined"), std::string::npos);
  EXPECT_EQ(folderOf(idOf(0)), inbox) << "a declined delete leaves the message where it was";

  const std::size_t unreadBefore = unreadCount();
  auto [askedBulk, declinedBulk] =
      callAnswering(live, 2, "mail_bulk", R"({"action":"read","from":")" + sender + R"(","apply":true})", "decline");
  // The question has to describe the action and its filter, because a user cannot judge a bulk
  // change from the tool's name. The call sets "apply", as without it mail_bulk only previews.
  EXPECT_NE(askedBulk.find("matching from \"" + sender + "\""), std::string::npos) << askedBulk;
  EXPECT_NE(askedBulk.find("Mark read "), std::string::npos) << askedBulk;
  EXPECT_EQ(at(declinedBulk, {"result", "isError"}), Value(true));
  EXPECT_EQ(unreadCount(), unreadBefore) << "a declined bulk action changes nothing";

  auto [askedSend, declinedSend] = callAnswering(
      live, 3, "mail_send", R"({"to":["ann@example.com"],"cc":["bo@example.com"],"subject":"Quarterly numbers"})",
      "decline");
  // Compared in full, so the recipients, the copies and the subject must all appear in the
  // question, in this wording.
  EXPECT_EQ(askedSend, "Send mail to ann@example.com, cc bo@example.com with subject \"Quarterly numbers\"?");
  EXPECT_EQ(at(declinedSend, {"result", "isError"}), Value(true));

  // Accepted: done.
  auto [askedAgain, accepted] =
      callAnswering(live, 4, "mail_delete", R"({"message-id":")" + idOf(2) + R"("})", "accept");
  EXPECT_FALSE(askedAgain.empty());
  EXPECT_EQ(at(accepted, {"result", "isError"}), Value(false)) << json::toJson(accepted);
  // Message 2 was not used by any call before, so the move can only come from the accepted delete.
  EXPECT_NE(folderOf(idOf(2)), inbox) << "an accepted delete moves the message out of the Inbox";

  // A read asks nothing.
  auto [none, read] = callAnswering(live, 5, "mail_get", R"({"message-id":")" + idOf(1) + R"("})", "accept");
  EXPECT_EQ(none, "");
  // The "accept" passed in is not used when no question comes. The ID confirms that the first
  // message printed was the answer itself.
  EXPECT_EQ(at(read, {"id"}), Value(5));
}

// The client here declares that it can be asked, so the missing question is owed to the flag alone
// and not to the client's abilities.
TEST_F(McpAgainstSandbox, NoConfirmAsksNothing) {
  const Reply listed = sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=1");
  const std::string id = text(listed.items().at(0), {"id"});
  LiveSession live(user_, {"--no-confirm"});
  ASSERT_FALSE(live.ask(kInitAsking).isNull());
  const Value answer = live.ask(call(1, "mail_delete", R"({"message-id":")" + id + R"("})"));
  EXPECT_EQ(at(answer, {"id"}), Value(1)) << "the answer comes without a question";
  EXPECT_EQ(at(answer, {"result", "isError"}), Value(false));
}

// One process takes requests that carry their own version in _meta and, after them, an ordinary
// initialize session. The stateless ones come first in the script, which shows that they need no
// handshake.
TEST_F(McpAgainstSandbox, ServesBothErasInOneProcess) {
  // A member without surrounding braces, to be pasted into the params of a request next to other
  // members.
  const std::string meta =
      R"("_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}})";
  const auto answers = session({
      R"({"jsonrpc":"2.0","id":"l","method":"tools/list","params":{)" + meta + "}}",
      R"({"jsonrpc":"2.0","id":"c","method":"tools/call","params":{"name":"mail_list","arguments":{"top":2},)" + meta +
          "}}",
      kInit,
      call(1, "folders_list", "{}"),
  });
  ASSERT_EQ(answers.size(), 4U);
  const Value& listed = answerTo(answers, "l");
  EXPECT_EQ(text(listed, {"result", "resultType"}), "complete");
  EXPECT_TRUE(at(listed, {"result", "ttlMs"}).is<std::int64_t>());
  EXPECT_FALSE(at(listed, {"result", "tools"}).as<Array>().empty());
  const Value& called = answerTo(answers, "c");
  EXPECT_EQ(text(called, {"result", "resultType"}), "complete");
  EXPECT_EQ(text(called, {"result", "_meta", "io.modelcontextprotocol/serverInfo", "name"}), "velmora");
  EXPECT_EQ(at(called, {"result", "structuredContent", "items"}).as<Array>().size(), 2U);
  const Value& handshake = answerTo(answers, 1);
  EXPECT_EQ(at(handshake, {"result", "isError"}), Value(false));
  // resultType belongs to the stateless revision. Adding it to the results of a handshake session
  // would change what those clients have been getting.
  EXPECT_TRUE(at(handshake, {"result", "resultType"}).isNull()) << "handshake-era results stay as they were";
}

// Without _meta the request counts as one of a handshake session, and such a session has to be
// initialized first. It is the missing handshake that is refused, with -32600, not the method.
TEST_F(McpAgainstSandbox, RefusesToolsBeforeInitialize) {
  const auto answers = session({R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})"});
  ASSERT_EQ(answers.size(), 1U);
  EXPECT_EQ(at(answers[0], {"error", "code"}), Value(-32600));
}

// The last request has no newline, so the end of the input must serve as the end of the line.
// Otherwise the call would be lost without an answer.
TEST_F(McpAgainstSandbox, AnswersACallWhoseInputEndsMidLine) {
  const auto answers = session({kInit, call(1, "folders_list", "{}")}, true);
  ASSERT_EQ(answers.size(), 2U);
  EXPECT_EQ(at(answers[1], {"result", "isError"}), Value(false));
}

TEST_F(McpAgainstSandbox, DrivenByTheOfficialSdkClient) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  // Makes run() start Node instead of velmora; the script receives the SDK's directory and the
  // velmora binary as arguments.
  user_.binary = VELMORA_NODE;
  const e2e::RunResult r = user_.run({VELMORA_MCP_SDK_CLIENT, VELMORA_MCP_SDK_DIR, VELMORA_BINARY});
  EXPECT_EQ(r.status, 0) << r.err;
  // The exit status alone would also be 0 for a script that ended early, so the closing line it
  // prints is required too.
  EXPECT_NE(r.out.find("tools listed and called"), std::string::npos) << r.out;
}


// The protocol around a call, against velmora's own session and line
// transport serving fixture tools that count, wait, and ask before writing.
class McpProtocol : public ::testing::Test {
 protected:
  // Assigning the new peer destroys the one before, which closes its input and kills the process
  // if finish() was not called. A reference from an earlier start() is invalid from then on, so
  // the tests that loop take a new one each time.
  McpPeer& start(const std::vector<std::string>& args = {}) {
    peer_ = std::make_unique<McpPeer>(VELMORA_MCP_FIXTURE, args);
    return *peer_;
  }
  // Starts the server and opens a session of this version with these client capabilities.
  McpPeer& open(const std::string& version = "2025-11-25", Object capabilities = {},
               const std::vector<std::string>& args = {}) {
    // Waits for the answer to initialize before sending the initialized notification, the order
    // the protocol asks for. The string ID keeps clear of the numbers used by the tests.
    McpPeer& peer = start(args);
    peer.send(Object{{"jsonrpc", "2.0"},
                     {"id", "init"},
                     {"method", "initialize"},
                     {"params", Object{{"protocolVersion", version},
                                       {"capabilities", std::move(capabilities)},
                                       {"clientInfo", Object{{"name", "t"}, {"version", "1"}}}}}});
    // The server must agree to exactly the version asked for, so open() is of use only with
    // versions it speaks in a handshake.
    EXPECT_EQ(text(peer.answerTo("init"), {"result", "protocolVersion"}), version);
    peer.send(kInitialized);
    return peer;
  }
  // Only builds a path inside the temporary home and creates nothing, so a test can take the
  // file's existence as proof that the tool wrote it.
  std::string scratch(const std::string& name) const { return home_.home() + "/" + name; }

  std::unique_ptr<McpPeer> peer_;
  e2e::TempHome home_;
};

Value toolCall(const Value& id, const std::string& tool, Object arguments, Object meta = {}) {
  Object params{{"name", tool}, {"arguments", std::move(arguments)}};
  // An empty meta leaves the member out. Sending none is what makes a plain call of the handshake
  // era, and without a progress token no progress may be reported.
  if (!meta.empty()) params["_meta"] = std::move(meta);
  return Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", std::move(params)}};
}

// The _meta of a request of the stateless revision.
Object stateless(Object capabilities = {}, const std::string& version = "2026-07-28") {
  // With no handshake to remember, each request has to state its version and what the client can
  // do. An empty capabilities object means a client that cannot be asked anything.
  return Object{{"io.modelcontextprotocol/protocolVersion", version},
                {"io.modelcontextprotocol/clientCapabilities", std::move(capabilities)},
                {"io.modelcontextprotocol/clientInfo", Object{{"name", "t"}, {"version", "1"}}}};
}

Value statelessRequest(const Value& id, const std::string& method, Object params = {}, Object capabilities = {}) {
  // Replaces any _meta already in params. A further member such as a progress token must therefore
  // be put in after this function returns.
  params["_meta"] = stateless(std::move(capabilities));
  return Object{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

const Value& structured(const Value& answer, const std::string& key) {
  // The reference may point into answer. With a temporary, as in structured(peer.answerTo(2),
  // ...), it holds only until the end of that full expression; keep the answer in a variable to
  // use it longer.
  return at(answer, {"result", "structuredContent", key});
}

TEST_F(McpProtocol, ReportsProgressOnlyWhenAskedTo) {
  McpPeer& peer = open();
  std::vector<Value> before;
  peer.send(toolCall(1, "count", {{"to", 4}}, {{"progressToken", "tally"}}));
  // Collects in before whatever is printed ahead of the answer, so progress that came after it
  // would be missing from the count below.
  const Value answer = peer.answerTo(1, &before);
  EXPECT_EQ(structured(answer, "counted"), Value(4));
  ASSERT_EQ(before.size(), 4U);
  double last = 0;
  for (const Value& n : before) {
    EXPECT_EQ(text(n, {"method"}), "notifications/progress");
    EXPECT_EQ(at(n, {"params", "progressToken"}), Value("tally"));
    const Value& progress = at(n, {"params", "progress"});
    ASSERT_TRUE(progress.is<double>() || progress.is<std::int64_t>());
    // The number may arrive as an integer or with a fraction, depending on how it was written.
    // Both forms are brought to double before the comparison.
    const double p = progress.is<double>() ? progress.as<double>() : static_cast<double>(progress.as<std::int64_t>());
    // Starts from 0, so the first report must already be above zero and each later one above the
    // last. A repeated value fails as well.
    EXPECT_GT(p, last) << "progress only goes up";
    last = p;
    EXPECT_TRUE(at(n, {"params", "total"}) == Value(4) || at(n, {"params", "total"}) == Value(4.0));
    EXPECT_NE(text(n, {"params", "message"}).find(" of 4"), std::string::npos);
  }
  // answerTo() appends to the vector, so the four notifications of the first call would otherwise
  // spoil the check for none.
  before.clear();
  peer.send(toolCall(2, "count", {{"to", 3}}));
  EXPECT_EQ(structured(peer.answerTo(2, &before), "counted"), Value(3));
  EXPECT_TRUE(before.empty()) << "no progress without a progress token";
  // Checks more than the exit status: it also fails if the server does not end its output after
  // the input is closed.
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, AnswersCallsAsTheyFinish) {
  McpPeer& peer = open();
  // A call done first leaves a worker idle: the next two must still not share it.
  peer.send(toolCall("first", "count", {{"to", 1}}));
  // Waiting for this answer makes sure the first call is over before the two others are sent, so
  // the pool really has a worker free by then.
  peer.answerTo("first");
  peer.send(toolCall("slow", "wait", {{"ms", 1500}}));
  peer.send(toolCall("quick", "count", {{"to", 1}}));
  peer.send(R"({"jsonrpc":"2.0","id":"ping","method":"ping"})");
  std::vector<Value> answers;
  for (int i = 0; i < 3; ++i) {
    std::optional<Value> m = peer.next();
    ASSERT_TRUE(m.has_value()) << "answer " << i << " did not come";
    answers.push_back(std::move(*m));
  }
  // If the quick call had been queued behind the slow one, it would come after the 1500 ms wait.
  // The order of the other two is left open.
  EXPECT_EQ(at(answers[2], {"id"}), Value("slow")) << "the slow call does not hold up the others";
  EXPECT_EQ(structured(answerTo(answers, "quick"), "counted"), Value(1));
  EXPECT_EQ(structured(answers[2], "waited"), Value(1500));
  EXPECT_EQ(structured(answers[2], "stopped"), Value(false));
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, CancelledCallStopsAndSaysHowFarItGot) {
  McpPeer& peer = open();
  // The target is far beyond what can be counted before the cancellation arrives, and the progress
  // token lets the test see that counting has begun.
  peer.send(toolCall(7, "count", {{"to", 10000}, {"pause_ms", 5}}, {{"progressToken", 1}}));
  // Cancelling earlier could reach the call before its first step. After one report the count is
  // above zero, which the check on "counted" below needs.
  peer.nextWithMethod("notifications/progress");
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7,"reason":"enough"}})");
  const Value answer = peer.answerTo(7);
  // In a handshake session a cancelled call is still answered, with the count it had reached.
  // ACancelledStatelessCallSendsNothingMore shows the other rule.
  EXPECT_EQ(structured(answer, "stopped"), Value(true));
  ASSERT_TRUE(structured(answer, "counted").is<std::int64_t>());
  EXPECT_LT(structured(answer, "counted").as<std::int64_t>(), 10000);
  EXPECT_GT(structured(answer, "counted").as<std::int64_t>(), 0);
  // Cancelling what is finished or was never asked is ignored; the session goes on.
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})");
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"never"}})");
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{}})");
  peer.send(toolCall(8, "count", {{"to", 2}}));
  EXPECT_EQ(structured(peer.answerTo(8), "counted"), Value(2));
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, InputEndingMidCallStillAnswersIt) {
  McpPeer& peer = open();
  peer.send(toolCall(1, "wait", {{"ms", 700}}));
  std::vector<Value> rest;
  // Closes the input at once, while the tool is still waiting. The end of the input is not a
  // cancellation: the call runs to its end, is answered with stopped false, and only then does the
  // process exit.
  EXPECT_EQ(peer.finish(&rest), 0);
  ASSERT_EQ(rest.size(), 1U);
  EXPECT_EQ(structured(rest[0], "stopped"), Value(false));
}

TEST_F(McpProtocol, TerminationStopsCallsInFlight) {
  McpPeer& peer = open();
  peer.send(toolCall(1, "wait", {{"ms", 60000}}));
  peer.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  peer.answerTo(2);  // the call has been taken
  const auto asked = std::chrono::steady_clock::now();
  // Sent only after the ping was answered. Lines are read in order, so the waiting call ahead of
  // the ping had been taken by then.
  peer.sendSignal(SIGTERM);
  std::vector<Value> rest;
  // finish() closes the input as well, but InputEndingMidCallStillAnswersIt shows that this does
  // not stop a call. The stopped result must therefore come from the signal, and the exit status
  // is 0, not 128 + 15.
  EXPECT_EQ(peer.finish(&rest), 0);
  // Well below the 60 seconds the tool was told to wait, so a server that merely let the call run
  // out would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(20));
  ASSERT_EQ(rest.size(), 1U);
  EXPECT_EQ(structured(rest[0], "stopped"), Value(true));
}

// Covers what a client can reply to a question. Only "accept" writes the file; declining,
// dismissing and an error from the client all count as "declined".
TEST_F(McpProtocol, AsksTheUserThroughTheClient) {
  struct Case {
    const char* name;
    const char* version;
    std::string reply;  // the client's response, with QID for the question's id
    const char* answer;
    bool written;
  } cases[] = {
      {"accepted", "2025-11-25", R"({"jsonrpc":"2.0","id":QID,"result":{"action":"accept","content":{}}})", "accepted", true},
      {"declined", "2025-11-25", R"({"jsonrpc":"2.0","id":QID,"result":{"action":"decline"}})", "declined", false},
      {"dismissed", "2025-11-25", R"({"jsonrpc":"2.0","id":QID,"result":{"action":"cancel"}})", "declined", false},
      {"refused by the client", "2025-11-25", R"({"jsonrpc":"2.0","id":QID,"error":{"code":-32601,"message":"no"}})",
       "declined", false},
      {"accepted, older version", "2025-06-18", R"({"jsonrpc":"2.0","id":QID,"result":{"action":"accept"}})",
       "accepted", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A path for each case, so a file left by an accepted case cannot be taken for the work of a
    // later one.
    const std::string path = scratch(std::string("note-") + c.name);
    McpPeer& peer = open(c.version, {{"elicitation", Object{}}});
    peer.send(toolCall(5, "write_file", {{"path", path}, {"text", "hello"}}));
    const Value question = peer.nextWithMethod("elicitation/create");
    EXPECT_NE(text(question, {"params", "message"}).find(path), std::string::npos);
    EXPECT_EQ(text(question, {"params", "requestedSchema", "type"}), "object");
    // The 2025-06-18 version must get a question without a mode, which text() shows as "". The
    // later version must name "form".
    EXPECT_EQ(text(question, {"params", "mode"}), std::string(c.version) == "2025-06-18" ? "" : "form");
    ASSERT_TRUE(at(question, {"id"}).is<std::int64_t>());
    std::string reply = c.reply;
    // The number goes in without quotes, so "id":QID becomes, say, "id":1. The reply can only be
    // built now, because the server chooses the ID of its question.
    reply.replace(reply.find("QID"), 3, std::to_string(at(question, {"id"}).as<std::int64_t>()));
    peer.send(reply);
    const Value answer = peer.answerTo(5);
    EXPECT_EQ(structured(answer, "answer"), Value(c.answer));
    EXPECT_EQ(std::filesystem::exists(path), c.written);
    EXPECT_EQ(peer.finish(), 0);
  }
}

TEST_F(McpProtocol, DoesNotAskAClientThatCannot) {
  // Naming only "url" leaves forms out, unlike an empty elicitation object, which
  // AsksTheUserThroughTheClient uses and which does get questions.
  McpPeer& peer = open("2025-11-25", {{"elicitation", Object{{"url", Object{}}}}});
  std::vector<Value> before;
  peer.send(toolCall(1, "write_file", {{"path", scratch("x")}, {"text", "x"}}));
  // A result of its own, distinct from "declined": the tool can tell that nobody was asked from a
  // user who said no.
  EXPECT_EQ(structured(peer.answerTo(1, &before), "answer"), Value("not asked"));
  EXPECT_TRUE(before.empty()) << "no question to a client without form elicitation";
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, AQuestionLeftUnansweredEndsWithTheInput) {
  McpPeer& peer = open("2025-11-25", {{"elicitation", Object{{"form", Object{}}}}});
  peer.send(toolCall(1, "write_file", {{"path", scratch("never")}, {"text", "x"}}));
  peer.nextWithMethod("elicitation/create");
  std::vector<Value> rest;
  // With the input closed no reply can arrive any more, so the open question counts as declined.
  // The call is still answered before the process exits, and the file is not written.
  EXPECT_EQ(peer.finish(&rest), 0);
  EXPECT_EQ(structured(answerTo(rest, 1), "answer"), Value("declined"));
  EXPECT_FALSE(std::filesystem::exists(scratch("never")));
}

TEST_F(McpProtocol, AQuestionNeverAnsweredIsGivenUp) {
  // Shortens the wait for an answer to 300 ms, so the time limit is reached well within the 20
  // seconds that next() allows for a message.
  McpPeer& peer = open("2025-11-25", {{"elicitation", Object{}}}, {"--question-wait-ms", "300"});
  peer.send(toolCall(1, "write_file", {{"path", scratch("unanswered")}, {"text", "x"}}));
  const Value question = peer.nextWithMethod("elicitation/create");
  std::vector<Value> before;
  const Value answer = peer.answerTo(1, &before);
  EXPECT_EQ(structured(answer, "answer"), Value("declined"));
  // Exactly one message comes between the question and the answer: the server withdraws its
  // question, so that the client can close the form.
  ASSERT_EQ(before.size(), 1U);
  EXPECT_EQ(text(before[0], {"method"}), "notifications/cancelled") << "the question is withdrawn";
  // The ID is that of the server's question, not of the client's call. The two sides number their
  // requests independently.
  EXPECT_EQ(at(before[0], {"params", "requestId"}), at(question, {"id"}));
  EXPECT_FALSE(std::filesystem::exists(scratch("unanswered")));
  peer.send(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
  EXPECT_TRUE(peer.answerTo(2).is<Object>()) << "the session goes on";
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, AQuestionOfACancelledCallIsWithdrawn) {
  McpPeer& peer = open("2025-11-25", {{"elicitation", Object{}}});
  peer.send(toolCall(1, "write_file", {{"path", scratch("withdrawn")}, {"text", "x"}}));
  const Value question = peer.nextWithMethod("elicitation/create");
  // Here the client cancels its own call, number 1. The server must in turn cancel the question it
  // had asked on behalf of that call, which has a different ID.
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})");
  const Value withdrawn = peer.nextWithMethod("notifications/cancelled");
  EXPECT_EQ(at(withdrawn, {"params", "requestId"}), at(question, {"id"}));
  EXPECT_EQ(structured(peer.answerTo(1), "written"), Value(false));
  // An answer that comes too late changes nothing.
  peer.send(R"({"jsonrpc":"2.0","id":)" + std::to_string(at(question, {"id"}).as<std::int64_t>()) +
            R"(,"result":{"action":"accept"}})");
  // Waiting for the exit before looking for the file gives the late acceptance time to be read and
  // to do harm if it were honoured.
  EXPECT_EQ(peer.finish(), 0);
  EXPECT_FALSE(std::filesystem::exists(scratch("withdrawn")));
}


TEST_F(McpProtocol, ServesTheStatelessRevisionWithoutInitialize) {
  // start() and not open(): no initialize is sent, and each request carries its version and
  // capabilities instead.
  McpPeer& peer = start();
  peer.send(statelessRequest("d", "server/discover"));
  const Value discovered = peer.answerTo("d");
  EXPECT_EQ(at(discovered, {"result", "supportedVersions"}), Value(Array{"2026-07-28"}));
  EXPECT_EQ(at(discovered, {"result", "capabilities", "tools", "listChanged"}), Value(false));
  EXPECT_EQ(text(discovered, {"result", "resultType"}), "complete");
  EXPECT_EQ(text(discovered, {"result", "_meta", "io.modelcontextprotocol/serverInfo", "name"}), "velmora");
  EXPECT_EQ(text(discovered, {"result", "cacheScope"}), "public");

  peer.send(statelessRequest("l", "tools/list"));
  const Value listed = peer.answerTo("l");
  EXPECT_EQ(text(listed, {"result", "resultType"}), "complete");
  EXPECT_TRUE(at(listed, {"result", "ttlMs"}).is<std::int64_t>());
  EXPECT_EQ(text(listed, {"result", "cacheScope"}), "public");
  EXPECT_EQ(text(listed, {"result", "_meta", "io.modelcontextprotocol/serverInfo", "version"}), "fixture");
  // The three tools of the fixture are count, wait and write_file.
  EXPECT_EQ(at(listed, {"result", "tools"}).as<Array>().size(), 3U);

  Value counting = statelessRequest("c", "tools/call", {{"name", "count"}, {"arguments", Object{{"to", 2}}}});
  // statelessRequest() writes _meta itself, so the progress token can only be added afterwards.
  // Each std::get steps into one nested object and throws if the member has another type.
  std::get<Object>(std::get<Object>(std::get<Object>(counting.storage())["params"].storage())["_meta"].storage())
      ["progressToken"] = "s";
  peer.send(counting);
  std::vector<Value> before;
  const Value counted = peer.answerTo("c", &before);
  EXPECT_EQ(text(counted, {"result", "resultType"}), "complete");
  EXPECT_EQ(text(counted, {"result", "_meta", "io.modelcontextprotocol/serverInfo", "name"}), "velmora");
  EXPECT_EQ(structured(counted, "counted"), Value(2));
  EXPECT_EQ(before.size(), 2U) << "progress in the stateless revision too";
  EXPECT_EQ(peer.finish(), 0);
}

// A version the server does not speak gets -32022 with the supported ones listed, so a client can
// choose again. Missing or mistyped _meta members are -32602, a method the revision lacks is
// -32601, and a request without _meta falls under the handshake rules.
TEST_F(McpProtocol, RefusesWhatTheStatelessRevisionDoesNotHave) {
  struct Case {
    const char* name;
    std::string line;
    std::int64_t code;
    const char* says;
  } cases[] = {
      {"a version we do not speak",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2099-01-01","io.modelcontextprotocol/clientCapabilities":{}}}})",
       -32022, "Unsupported protocol version"},
      {"discovery in a version we do not speak",
       R"({"jsonrpc":"2.0","id":1,"method":"server/discover","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2025-11-25","io.modelcontextprotocol/clientCapabilities":{}}}})",
       -32022, "Unsupported protocol version"},
      {"no client capabilities",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28"}}})",
       -32602, "clientCapabilities"},
      {"a version that is not a string",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":20260728,"io.modelcontextprotocol/clientCapabilities":{}}}})",
       -32602, "protocolVersion"},
      {"ping, which the revision dropped",
       R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":"2026-07-28","io.modelcontextprotocol/clientCapabilities":{}}}})",
       -32601, "ping"},
      {"a handshake-era request before initialize", R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})", -32600,
       "initialize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    McpPeer& peer = start();
    peer.send(c.line);
    const Value answer = peer.answerTo(1);
    EXPECT_EQ(at(answer, {"error", "code"}), Value(c.code));
    EXPECT_NE(text(answer, {"error", "message"}).find(c.says), std::string::npos) << text(answer, {"error", "message"});
    if (c.code == -32022) {
      EXPECT_EQ(at(answer, {"error", "data", "supported"}), Value(Array{"2026-07-28"}));
      // Only the type is checked, as the cases ask for different versions.
      EXPECT_TRUE(at(answer, {"error", "data", "requested"}).is<std::string>());
    }
    EXPECT_EQ(peer.finish(), 0);
  }
}

TEST_F(McpProtocol, ACancelledStatelessCallSendsNothingMore) {
  McpPeer& peer = start();
  Value counting =
      statelessRequest(3, "tools/call", {{"name", "count"}, {"arguments", Object{{"to", 10000}, {"pause_ms", 5}}}});
  std::get<Object>(std::get<Object>(std::get<Object>(counting.storage())["params"].storage())["_meta"].storage())
      ["progressToken"] = 9;
  peer.send(counting);
  // Makes sure the call is running when it is cancelled; otherwise the missing answer would prove
  // little.
  peer.nextWithMethod("notifications/progress");
  peer.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":3}})");
  // A request sent after the cancellation. Its answer marks a point by which the server has read
  // the cancellation.
  peer.send(statelessRequest(4, "tools/list"));
  std::vector<Value> seen;
  peer.answerTo(4, &seen);
  // Adds to the same vector, so seen covers all that was printed from the first progress report to
  // the end of the output.
  EXPECT_EQ(peer.finish(&seen), 0);
  // Notifications have no ID and pass. An answer with the ID 3 would fail, whether it was a result
  // or an error.
  for (const Value& m : seen) EXPECT_NE(at(m, {"id"}), Value(3)) << "no answer to the cancelled call";
  // Progress may have been on its way when the cancellation came, but none after the answer would have been.
}

// A retry of the stateless revision: the first call's arguments, the user's
// answer, and the state the server gave.
Value retry(const Value& id, const std::string& path, const Value& state, const Value& responses) {
  // The text is the same each time, so two retries differ as calls only by their path. A null
  // state or response is left out of the request, while an empty object is sent as it is.
  Object params{{"name", "write_file"}, {"arguments", Object{{"path", path}, {"text", "hi"}}}};
  if (!state.isNull()) params["requestState"] = state;
  if (!responses.isNull()) params["inputResponses"] = responses;
  return statelessRequest(id, "tools/call", std::move(params), {{"elicitation", Object{}}});
}

// In the stateless revision the server sends no request of its own. The first call ends with
// input_required, a question and a state, and the client calls again with the answer and that
// state under a new ID.
TEST_F(McpProtocol, AsksInTheStatelessRevisionByARetry) {
  // The key "confirm" is the one under which the first answer puts its question in inputRequests;
  // the response must come back under the same name.
  const Value accept = Object{{"confirm", Object{{"action", "accept"}, {"content", Object{}}}}};
  struct Case {
    const char* name;
    std::function<Value(const Value& state)> state;  // what the retry sends as requestState
    Value responses;                                   // and as inputResponses
    bool sameArguments;
    const char* outcome;  // "written", "declined", "asked again", or an error message
  } cases[] = {
      {"accepted", [](const Value& s) { return s; }, accept, true, "written"},
      {"declined", [](const Value& s) { return s; }, Object{{"confirm", Object{{"action", "decline"}}}}, true,
       "declined"},
      {"dismissed", [](const Value& s) { return s; }, Object{{"confirm", Object{{"action", "cancel"}}}}, true,
       "declined"},
      {"no answer in the retry", [](const Value& s) { return s; }, Object{}, true, "asked again"},
      {"an answer without the state", [](const Value&) { return Value(nullptr); }, accept, true, "asked again"},
      {"the state edited by hand",
       [](const Value& s) {
         std::string edited = s.as<std::string>();
         // Alters one character and keeps the length, so that the state is refused for its content
         // and not for its shape.
         edited[edited.size() / 3] = edited[edited.size() / 3] == 'A' ? 'B' : 'A';
         return Value(edited);
       },
       accept, true, "requestState is not one this server issued"},
      {"a state made up", [](const Value&) { return Value("eyJ0b29sIjoid3JpdGVfZmlsZSJ9.c2lnbmVk"); }, accept, true,
       "requestState is not one this server issued"},
      {"the state of another call", [](const Value& s) { return s; }, accept, false,
       "requestState belongs to another call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = scratch(std::string("mrtr-") + c.name);
    McpPeer& peer = start();
    peer.send(retry(1, path, nullptr, nullptr));
    const Value first = peer.answerTo(1);
    EXPECT_EQ(text(first, {"result", "resultType"}), "input_required");
    const Value& question = at(first, {"result", "inputRequests", "confirm"});
    EXPECT_EQ(text(question, {"method"}), "elicitation/create");
    EXPECT_EQ(text(question, {"params", "mode"}), "form");
    EXPECT_NE(text(question, {"params", "message"}).find(path), std::string::npos);
    const Value& state = at(first, {"result", "requestState"});
    ASSERT_TRUE(state.is<std::string>());
    EXPECT_FALSE(std::filesystem::exists(path));

    // With sameArguments false the retry names another file, while its state was given for the
    // first. An approval must not carry over to arguments the user was not shown.
    const std::string target = c.sameArguments ? path : path + "-elsewhere";
    peer.send(retry(2, target, c.state(state), c.responses));
    const Value second = peer.answerTo(2);
    const std::string outcome = c.outcome;
    if (outcome == "written" || outcome == "declined") {
      EXPECT_EQ(text(second, {"result", "resultType"}), "complete");
      EXPECT_EQ(structured(second, "answer"), Value(outcome == "written" ? "accepted" : "declined"));
      EXPECT_EQ(std::filesystem::exists(path), outcome == "written");
    } else if (outcome == "asked again") {
      EXPECT_EQ(text(second, {"result", "resultType"}), "input_required");
      EXPECT_FALSE(std::filesystem::exists(path));
    } else {
      EXPECT_EQ(at(second, {"error", "code"}), Value(-32602));
      EXPECT_EQ(text(second, {"error", "message"}), outcome);
      // Looks at the file the retry named, which is the one that would have been written had the
      // state been accepted.
      EXPECT_FALSE(std::filesystem::exists(target));
    }
    EXPECT_EQ(peer.finish(), 0);
  }
}

TEST_F(McpProtocol, AnAnswerInTheStatelessRevisionServesOneRetryOnly) {
  const std::string path = scratch("once");
  McpPeer& peer = start();
  peer.send(retry(1, path, nullptr, nullptr));
  // Copied into a value, since the answer it comes from is a temporary that ends with this
  // statement.
  const Value state = at(peer.answerTo(1), {"result", "requestState"});
  const Value accept = Object{{"confirm", Object{{"action", "accept"}}}};
  peer.send(retry(2, path, state, accept));
  EXPECT_EQ(structured(peer.answerTo(2), "written"), Value(true));
  // Takes the file away so that a second write would be visible. If it stayed, its existence would
  // say nothing about the retry.
  std::filesystem::remove(path);
  peer.send(retry(3, path, state, accept));
  // A spent state is still genuine, so the server asks anew instead of returning the error it
  // gives for a forged one.
  EXPECT_EQ(text(peer.answerTo(3), {"result", "resultType"}), "input_required") << "the same answer again is asked again";
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(peer.finish(), 0);
}

TEST_F(McpProtocol, DoesNotAskAStatelessClientThatCannot) {
  McpPeer& peer = start();
  // No capabilities are passed, so _meta carries an empty object. The call finishes at once with
  // "not asked" instead of input_required.
  peer.send(statelessRequest(1, "tools/call",
                             {{"name", "write_file"}, {"arguments", Object{{"path", scratch("y")}, {"text", "y"}}}}));
  const Value answer = peer.answerTo(1);
  EXPECT_EQ(text(answer, {"result", "resultType"}), "complete");
  EXPECT_EQ(structured(answer, "answer"), Value("not asked"));
  EXPECT_EQ(peer.finish(), 0);
}


TEST_F(McpProtocol, DrivenByTheOfficialSdkClient) {
  if (std::string(VELMORA_MCP_SDK_DIR).empty() || std::string(VELMORA_NODE).empty())
    GTEST_SKIP() << "the MCP SDK is installed by scripts/test (VELMORA_MCP_SDK_DIR)";
  home_.binary = VELMORA_NODE;
  // Runs the script against the fixture server and not velmora itself, and passes the temporary
  // home as a last argument.
  const e2e::RunResult r = home_.run({VELMORA_MCP_SDK_PROTOCOL, VELMORA_MCP_SDK_DIR, VELMORA_MCP_FIXTURE, home_.home()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("protocol checks passed"), std::string::npos) << r.out;
}


// Each case sends one bad line in an open session and then a ping. An ID that cannot be used, such
// as an object, is answered with null, while a valid one is echoed even though the rest of the
// message is wrong.
TEST_F(McpProtocol, MalformedMessagesGetErrorsAndTheSessionGoesOn) {
  struct Case {
    const char* name;
    std::string line;
    Value id;  // of the error answer
    std::int64_t code;
    const char* says;
  } cases[] = {
      {"an id that is an object", R"({"jsonrpc":"2.0","id":{"n":1},"method":"ping"})", nullptr, -32600, "JSON-RPC 2.0"},
      {"a method that is not a string", R"({"jsonrpc":"2.0","id":1,"method":7})", 1, -32600, "JSON-RPC 2.0"},
      {"another JSON-RPC version", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", 1, -32600, "JSON-RPC 2.0"},
      {"params that are not an object", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":[1]})", 1, -32602,
       "params must be an object"},
      {"a call without a tool name", R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{}})", 1, -32602,
       "needs a tool name"},
      {"arguments that are not an object",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"count","arguments":[]}})", 1, -32602,
       "arguments must be an object"},
      {"_meta that is not an object",
       R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"count","_meta":"x"}})", 1, -32602,
       "_meta must be an object"},
      {"a line longer than any message", std::string(16u << 20, ' ') + "{}", nullptr, -32700, "more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    McpPeer& peer = open();
    // In the longest case this is 16 x 1048576 spaces and "{}", 16777218 bytes before the newline.
    // It is valid JSON, so only its length can bring the parse error, and the rest of the line
    // must be passed over for the ping to be understood.
    peer.send(c.line);
    peer.send(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
    std::vector<Value> before;
    peer.answerTo("after", &before);
    // A long line handled in pieces could give several errors; exactly one is allowed before the
    // ping's answer.
    ASSERT_EQ(before.size(), 1U) << "one error, then the session goes on";
    EXPECT_EQ(at(before[0], {"id"}), c.id);
    EXPECT_EQ(at(before[0], {"error", "code"}), Value(c.code));
    EXPECT_NE(text(before[0], {"error", "message"}).find(c.says), std::string::npos) << text(before[0], {"error", "message"});
    EXPECT_EQ(peer.finish(), 0);
  }
}

TEST_F(McpProtocol, RefusesASecondCallUnderAnIdInFlight) {
  McpPeer& peer = open();
  peer.send(toolCall(1, "wait", {{"ms", 800}}));
  peer.send(toolCall(1, "count", {{"to", 1}}));
  // Both calls have the ID 1, so the order tells them apart: the refusal comes while the first
  // call still has most of its 800 ms to wait. The next answer under that ID is the result of the
  // first call.
  const Value refused = peer.answerTo(1);
  EXPECT_EQ(at(refused, {"error", "code"}), Value(-32600));
  EXPECT_EQ(structured(peer.answerTo(1), "waited"), Value(800)) << "the call in flight is still answered";
  EXPECT_EQ(peer.finish(), 0);
}


TEST_F(McpAgainstSandbox, AsksByARetryInTheStatelessRevisionBeforeDeleting) {
  const Reply listed = sandbox_.client().get("/me/mailFolders/inbox/messages?%24top=2");
  const std::string first = text(listed.items().at(0), {"id"});
  const std::string second = text(listed.items().at(1), {"id"});
  const auto folderOf = [this](const std::string& id) {
    return sandbox_.client().get("/me/messages/" + id).text({"parentFolderId"});
  };
  const std::string inbox = folderOf(first);
  std::map<std::string, std::string> env = user_.env;
  // McpPeer passes on only PATH, LANG and what it is given, so the home and the configuration of
  // the signed-in user have to be named here. Without them velmora would not find the account.
  env["HOME"] = user_.home();
  env["VELMORA_CONFIG"] = user_.configPath();
  McpPeer peer(VELMORA_BINARY, {"mcp"}, env);
  // Builds the first call and its retries alike; a null state or response leaves that member out.
  // The request declares elicitation each time, as the server remembers no capabilities between
  // requests.
  const auto deleting = [](const Value& id, const std::string& message, const Value& state, const Value& responses) {
    Object params{{"name", "mail_delete"}, {"arguments", Object{{"message-id", message}}}};
    if (!state.isNull()) params["requestState"] = state;
    if (!responses.isNull()) params["inputResponses"] = responses;
    return statelessRequest(id, "tools/call", std::move(params), {{"elicitation", Object{}}});
  };
  const auto answering = [](const char* action) { return Object{{"confirm", Object{{"action", action}}}}; };

  peer.send(deleting(1, first, nullptr, nullptr));
  const Value asked = peer.answerTo(1);
  ASSERT_EQ(text(asked, {"result", "resultType"}), "input_required");
  EXPECT_NE(text(asked, {"result", "inputRequests", "confirm", "params", "message"}).find(text(listed.items().at(0), {"subject"})),
            std::string::npos);
  // One state serves the three retries that follow: a decline, a try with another message, and a
  // late acceptance.
  const Value state = at(asked, {"result", "requestState"});
  EXPECT_EQ(folderOf(first), inbox) << "asking changes nothing";

  // Declined: nothing is done.
  peer.send(deleting(2, first, state, answering("decline")));
  const Value declined = peer.answerTo(2);
  EXPECT_EQ(text(declined, {"result", "resultType"}), "complete");
  // Declining completes the call with an error result, so the model learns that nothing was
  // deleted. It is not a protocol error.
  EXPECT_EQ(at(declined, {"result", "isError"}), Value(true));
  EXPECT_EQ(folderOf(first), inbox);

  // The answer to one message's question does not delete another.
  peer.send(deleting(3, second, state, answering("accept")));
  // The state was already spent by the decline, yet the result is an error and not a new question:
  // a state that belongs to another call is refused as such.
  EXPECT_EQ(at(peer.answerTo(3), {"error", "code"}), Value(-32602));
  EXPECT_EQ(folderOf(second), inbox);

  // The declined answer is spent: accepting with its state asks again.
  peer.send(deleting(4, first, state, answering("accept")));
  const Value again = peer.answerTo(4);
  // A new question brings a new state, and it is this one that the last retry must send to have
  // the message deleted.
  EXPECT_EQ(text(again, {"result", "resultType"}), "input_required");
  EXPECT_EQ(folderOf(first), inbox);

  // Accepted: deleted.
  peer.send(deleting(5, first, at(again, {"result", "requestState"}), answering("accept")));
  const Value accepted = peer.answerTo(5);
  EXPECT_EQ(text(accepted, {"result", "resultType"}), "complete");
  EXPECT_EQ(at(accepted, {"result", "isError"}), Value(false));
  EXPECT_NE(folderOf(first), inbox);
  EXPECT_EQ(peer.finish(), 0);
}

}  // namespace
}  // namespace velmora::sandbox::testing
