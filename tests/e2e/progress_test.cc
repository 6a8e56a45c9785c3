// The progress line of long work: shown on standard error when it is a
// terminal, rewritten in place and erased before the result or the error
// object; never written to a pipe or a file, and never changing standard output.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

std::vector<std::string> items(const std::string& prefix, int count, const std::string& rest) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) out.push_back(R"({"id":")" + prefix + std::to_string(i) + "\"," + rest + "}");
  return out;
}

// What the terminal receives for the line showing texts in turn, then erased.
std::string shown(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const auto& text : texts) bytes += "\r" + text + "\x1b[K";
  if (!texts.empty()) bytes += "\r\x1b[2K";
  return bytes;
}

// "k/n <what>" for k = 1..n, each after prefix.
std::vector<std::string> steps(const std::string& prefix, int n, const std::string& what) {
  std::vector<std::string> texts;
  for (int k = 1; k <= n; ++k) texts.push_back(prefix + std::to_string(k) + "/" + std::to_string(n) + " " + what);
  return texts;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.collection("/me/messages", items("m", 250, R"("subject":"S","isRead":false)"));
    graph_.collection("/me/mailFolders/inbox/messages", items("m", 45, R"("subject":"S","isRead":false)"));
    graph_.collection("/me/events", items("e", 150, R"("subject":"Meeting")"));
    graph_.collection("/me/contacts", items("c", 120, R"("displayName":"Someone")"));
    graph_.answer("GET", "/me/messages/m[0-9]+",
                  [](const httplib::Request& r) {
                    const std::string id = r.path.substr(r.path.rfind('/') + 1);
                    return Answer(200, R"({"id":")" + id + R"(","categories":["Blue"]})");
                  });
    graph_.batch([](const doubles::BatchItem& item) { return Answer(200, R"({"id":")" + item.id + "\"}"); });
    // A folder whose second page fails.
    graph_.answer("GET", "/me/mailFolders/broken/messages", [this](const httplib::Request& r) {
      if (r.has_param("$skiptoken")) return doubles::graphError(503, "ServiceUnavailable", "try later");
      return Answer(200, R"({"value":[{"id":"b1"},{"id":"b2"}],"@odata.nextLink":")" + graph_.root() +
                             R"(/me/mailFolders/broken/messages?%24skiptoken=2"})");
    });
    graph_.answer("GET", "/me/messages/a/attachments",
                  Answer(200, R"({"value":[{"id":"x1","name":"one.txt"},{"id":"x2","name":"two.txt"},)"
                              R"({"id":"x3","name":"three.txt"}]})"));
    graph_.answer("GET", "/me/messages/a/attachments/(x[0-9])", [](const httplib::Request& r) {
      const std::string id = r.path.substr(r.path.rfind('/') + 1);
      return Answer(200, R"({"@odata.type":"#microsoft.graph.fileAttachment","id":")" + id + R"(","name":")" + id +
                             R"(.txt","contentBytes":"aGVsbG8="})");
    });
    // The inbox's change tracking: a first synchronisation of two pages (three
    // messages), then one new message, then a failure.
    graph_.answer("GET", "/me/mailFolders/inbox/messages/delta", [this](const httplib::Request& r) {
      const std::string link = graph_.root() + "/me/mailFolders/inbox/messages/delta?";
      const std::string token = r.has_param("$deltatoken") ? r.get_param_value("$deltatoken") : "";
      if (token == "2") return doubles::graphError(503, "ServiceUnavailable", "try later");
      if (token == "1") {
        return Answer(200, R"({"value":[{"id":"new1","subject":"New"}],"@odata.deltaLink":")" + link +
                               R"(%24deltatoken=2"})");
      }
      if (r.has_param("$skiptoken")) {
        return Answer(200, R"({"value":[{"id":"d3"}],"@odata.deltaLink":")" + link + R"(%24deltatoken=1"})");
      }
      return Answer(200, R"({"value":[{"id":"d1"},{"id":"d2"}],"@odata.nextLink":")" + link + R"(%24skiptoken=1"})");
    });
    graph_.start();
    signIn(sandbox_, graph_);
  }

  // The run of args with standard error as each kind of stream.
  std::map<ErrorStream, RunResult> runEachWay(const std::vector<std::string>& args,
                                              const std::map<std::string, std::string>& env = {}) {
    std::map<ErrorStream, RunResult> results;
    for (const ErrorStream stream : {ErrorStream::kPipe, ErrorStream::kTerminal, ErrorStream::kFile}) {
      TempHome& s = sandbox_;
      s.errorStream = stream;
      for (const auto& [name, value] : env) s.env[name] = value;
      results[stream] = s.run(args);
    }
    for (const auto& [name, value] : env) sandbox_.env.erase(name);
    return results;
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(ProgressTest, LongWorkShowsItsLineOnATerminalOnlyAndNeverChangesTheOutput) {
  const std::string dir = sandbox_.home() + "/out";
  const std::string firstToken = graph_.root() + "/me/mailFolders/inbox/messages/delta?%24deltatoken=1";
  const std::vector<std::string> firstSync{"synchronising: 1 page, 2 messages so far",
                                           "synchronising: 2 pages, 3 messages so far"};
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int wantStatus;
    std::vector<std::string> wantLine;  // the texts the line shows in turn; none: no line at all
    std::string wantOutHas = "";        // what a failing run printed before its failure ("": nothing)
  };
  const Case cases[] = {
      {"mail list --all",
       {"mail", "list", "--all"},
       0,
       {"1 page, 100 messages so far", "2 pages, 200 messages so far", "3 pages, 250 messages so far"}},
      {"mail list --top 0 as a table",
       {"mail", "list", "--top", "0", "-o", "table"},
       0,
       {"1 page, 100 messages so far", "2 pages, 200 messages so far", "3 pages, 250 messages so far"}},
      {"mail list with a limit shows nothing", {"mail", "list", "--top", "150"}, 0, {}},
      {"calendar list --all",
       {"calendar", "list", "--all", "-o", "text"},
       0,
       {"1 page, 100 events so far", "2 pages, 150 events so far"}},
      {"contacts list --all", {"contacts", "list", "--all"}, 0, {"1 page, 100 contacts so far", "2 pages, 120 contacts so far"}},
      {"bulk read over every message",
       {"mail", "bulk", "read", "--limit", "0"},
       0,
       std::vector<std::string>{"matching: 1 page, 100 messages so far", "matching: 2 pages, 200 messages so far",
                                "matching: 3 pages, 250 messages so far"} +
           steps("250 matched, ", 13, "batches sent")},
      {"bulk categorize fetches each message first",
       {"mail", "bulk", "categorize", "--folder", "inbox", "--add", "Red"},
       0,
       std::vector<std::string>{"matching: 1 page, 45 messages so far"} + steps("45 matched, ", 45, "fetched") +
           steps("45 matched, ", 3, "batches sent")},
      {"bulk dry run only matches",
       {"mail", "bulk", "delete", "--folder", "inbox", "--dry-run"},
       0,
       {"matching: 1 page, 45 messages so far"}},
      {"attachments download", {"mail", "attachments", "download", "a", "--dir", dir}, 0, steps("", 3, "files written")},
      {"a listing failing on its second page",
       {"mail", "list", "--folder", "broken", "--all"},
       1,
       {"1 page, 2 messages so far"}},
      {"a failure before any page", {"mail", "list", "--folder", "nowhere", "--all"}, 1, {}},
      {"a first delta synchronisation", {"mail", "delta"}, 0, firstSync},
      {"a delta from a token shows nothing", {"mail", "delta", "--token", firstToken}, 0, {}},
      // The baseline shows the line; the poll that reports the new message and the
      // one that fails show none.
      {"a watch during its first synchronisation only", {"mail", "watch", "--interval", "100ms"}, 1, firstSync,
       R"("id":"new1")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto results = runEachWay(c.args);
    const RunResult& pipe = results[ErrorStream::kPipe];
    const RunResult& terminal = results[ErrorStream::kTerminal];
    const RunResult& file = results[ErrorStream::kFile];
    EXPECT_EQ(pipe.status, c.wantStatus) << pipe.err;
    EXPECT_EQ(terminal.status, c.wantStatus);
    EXPECT_EQ(file.status, c.wantStatus);
    if (c.wantStatus == 0) {
      EXPECT_FALSE(pipe.out.empty());
      EXPECT_EQ(pipe.err, "");
    } else {
      EXPECT_NE(pipe.err.find("\"error\""), std::string::npos) << pipe.err;
      if (c.wantOutHas.empty()) {
        EXPECT_EQ(pipe.out, "");
      } else {
        EXPECT_NE(pipe.out.find(c.wantOutHas), std::string::npos) << pipe.out;
      }
    }
    // Standard output is the same byte for byte, and a pipe or a file gets the error object alone.
    EXPECT_EQ(terminal.out, pipe.out);
    EXPECT_EQ(file.out, pipe.out);
    EXPECT_EQ(file.err, pipe.err);
    // The terminal sees the line, then its erasure, then exactly what the pipe got.
    EXPECT_EQ(terminal.err, shown(c.wantLine) + pipe.err);
  }
}

TEST_F(ProgressTest, ADumbTerminalGetsNoLine) {
  auto results = runEachWay({"mail", "list", "--all"}, {{"TERM", "dumb"}});
  EXPECT_EQ(results[ErrorStream::kTerminal].status, 0);
  EXPECT_EQ(results[ErrorStream::kTerminal].err, "");
  EXPECT_EQ(results[ErrorStream::kTerminal].out, results[ErrorStream::kPipe].out);
}

}  // namespace
}  // namespace velmora::e2e
