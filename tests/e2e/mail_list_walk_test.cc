// Long `mail list` walks: failures late in the walk print nothing, the page
// bound holds, and answers that strict JSON parsers refuse are read as Graph
// means them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/listing_fixture.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// A chain of pages of two messages under /me/messages, linked by "$skiptoken".
struct Chain {
  int pages = 1000;
  // Page index (0-based) whose answer replaces the normal one, and that answer.
  int odd = -1;
  std::function<Answer(const std::string& normalBody)> oddAnswer{};
};

class MailListWalkTest : public ::testing::Test {
 protected:
  // A fresh double serving chain.
  doubles::GraphDouble& serve(const Chain& chain) {
    chains_.push_back(std::make_unique<doubles::GraphDouble>());
    doubles::GraphDouble& graph = *chains_.back();
    graph.answer("GET", "/me/messages", [&graph, chain](const httplib::Request& request) {
      const int page = request.has_param("$skiptoken") ? std::stoi(request.get_param_value("$skiptoken")) : 0;
      std::string body = "{\"@odata.context\":\"x\",\"value\":[" + fixtureMessage(2 * page + 1) + "," +
                         fixtureMessage(2 * page + 2) + "]";
      if (page + 1 < chain.pages) {
        // Written as Graph writes it: "&" unescaped, the link last.
        body += ",\"@odata.nextLink\":\"" + graph.root() + "/me/messages?%24top=100&%24skiptoken=" +
                std::to_string(page + 1) + "\"";
      }
      body += "}";
      if (page == chain.odd) return chain.oddAnswer(body);
      return Answer(200, body);
    });
    graph.start();
    signIn(sandbox_, graph);
    return graph;
  }

  std::vector<std::unique_ptr<doubles::GraphDouble>> chains_;
  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

TEST_F(MailListWalkTest, AFailureOnPage501PrintsNothingAndEndsWithItsError) {
  struct Case {
    const char* name;
    std::function<Answer(const std::string&)> answer;
    std::string wantError;
    std::size_t wantRequests;  // the page after may have been asked for before the failing one was read
  };
  const Case cases[] = {
      {"a 500", [](const std::string&) { return doubles::graphError(500, "InternalServerError", "boom"); },
       R"(graph api error 500: {"error":{"code":"InternalServerError","message":"boom"}})", 501},
      {"a mistyped field",
       [](const std::string& body) {
         std::string broken = body;
         broken.replace(broken.find("\"isRead\":false"), 14, "\"isRead\":\"no\"");
         return Answer(200, broken);
       },
       R"(decoding response: cannot read string into field "isRead" (boolean expected))", 502},
      {"malformed JSON",
       [](const std::string& body) { return Answer(200, body.substr(0, body.size() / 2) + "}"); },
       "decoding response: ", 502},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles::GraphDouble& graph = serve(Chain{1000, 500, c.answer});
    for (const char* form : {"json", "text", "table"}) {
      SCOPED_TRACE(form);
      graph.clearRequests();
      const RunResult r = sandbox_.run({"mail", "list", "--all", "-o", form});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_TRUE(errorMessage(r).starts_with(c.wantError)) << errorMessage(r);
      EXPECT_GE(graph.requests().size(), 501u);
      EXPECT_LE(graph.requests().size(), c.wantRequests);
    }
  }
}

TEST_F(MailListWalkTest, OutputToARegularFileMatchesThePipeAndAFailureLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* redirect;  // how the shell opens the file as standard output
    std::string before;    // the file's content before the run; none when empty
  };
  const Case cases[] = {
      {"a new file", ">", ""},
      {"an existing file opened for appending", ">>", "an earlier line\n"},
  };
  const std::string path = sandbox_.home() + "/listing.out";
  // What the file held when the failing page was asked for.
  auto seenAtFailure = std::make_shared<std::string>();
  doubles::GraphDouble& whole = serve(Chain{600});
  doubles::GraphDouble& failing = serve(Chain{1000, 500, [path, seenAtFailure](const std::string&) {
                                                *seenAtFailure = readFile(path);
                                                return doubles::graphError(500, "InternalServerError", "boom");
                                              }});
  // The run with standard output on the file, through a shell that opens it.
  auto runToFile = [&](const char* redirect, const char* form) {
    TempHome& sandbox = sandbox_;
    const std::string binary = sandbox.binary;
    sandbox.binary = "/bin/sh";
    sandbox.env["OUT_FILE"] = path;
    const RunResult r = sandbox.run(
        {"-c", std::string("exec \"$0\" \"$@\" ") + redirect + " \"$OUT_FILE\"", binary, "mail", "list", "--all", "-o", form});
    sandbox.binary = binary;
    return r;
  };
  // The table form holds its rows whatever the output is, to align them: it goes out as it always has.
  for (const char* form : {"json", "text"}) {
    SCOPED_TRACE(form);
    sandbox_.env["GRAPH_API_URL"] = whole.root();
    const RunResult piped = sandbox_.run({"mail", "list", "--all", "-o", form});
    ASSERT_EQ(piped.status, 0) << piped.err;
    ASSERT_FALSE(piped.out.empty());
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      std::remove(path.c_str());
      if (!c.before.empty()) writeFile(path, c.before);
      sandbox_.env["GRAPH_API_URL"] = whole.root();
      const RunResult done = runToFile(c.redirect, form);
      EXPECT_EQ(done.status, 0) << done.err;
      EXPECT_EQ(done.out, "");
      EXPECT_EQ(readFile(path), c.before + piped.out);

      std::remove(path.c_str());
      if (!c.before.empty()) writeFile(path, c.before);
      sandbox_.env["GRAPH_API_URL"] = failing.root();
      failing.clearRequests();
      const RunResult failed = runToFile(c.redirect, form);
      EXPECT_EQ(failed.status, 1);
      EXPECT_TRUE(errorMessage(failed).starts_with("graph api error 500")) << failed.err;
      EXPECT_GE(failing.requests().size(), 501u);
      EXPECT_EQ(readFile(path), c.before);
      // The pages before the failing one had gone out as they came.
      EXPECT_GT(seenAtFailure->size(), c.before.size() + 400 * 2 * 100);
      EXPECT_TRUE(seenAtFailure->starts_with(c.before + piped.out.substr(0, 1000)));
    }
  }
}

TEST_F(MailListWalkTest, TheWalkStopsAtOneThousandPages) {
  struct Case {
    const char* name;
    int pages;
    int wantStatus;
    std::string wantError;
  };
  const Case cases[] = {
      {"exactly 1000 pages", 1000, 0, ""},
      {"the 1000th page links on", 1001, 1, "pagination exceeded 1000 pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles::GraphDouble& graph = serve(Chain{c.pages});
    const RunResult r = sandbox_.run({"mail", "list", "--all", "-o", "text"});
    EXPECT_EQ(r.status, c.wantStatus) << r.err;
    if (c.wantStatus == 0) {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2000);
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(errorMessage(r), c.wantError);
    }
    // Never a request for a page past the bound, not even one fetched ahead.
    EXPECT_EQ(graph.requests().size(), 1000u);
    EXPECT_EQ(graph.connections(), 1u);
  }
}

TEST_F(MailListWalkTest, ALoneSurrogateAndHugeNumbersInUnknownMembersAreRead) {
  std::vector<std::string> messages = fixtureMailbox(100);
  std::string& fortieth = messages[39];
  const std::string preview = "\"bodyPreview\":\"Hello team, the figures for week 40 are attached.\"";
  ASSERT_NE(fortieth.find(preview), std::string::npos);
  fortieth.replace(fortieth.find(preview), preview.size(), R"("bodyPreview":"ab\ud83d")");
  messages[10].insert(1, R"("big":1e400,)");
  messages[70].insert(1, R"("huge":18446744073709551616,"deep":)" + std::string(2000, '[') + std::string(2000, ']') +
                             ",");
  graph_.collection("/me/messages", messages);
  graph_.start();
  signIn(sandbox_, graph_);

  const std::string replaced = "ab\xEF\xBF\xBD";
  struct Case {
    const char* form;
    std::string want;  // how the fortieth message's preview appears
    std::size_t lines;
  };
  const Case cases[] = {
      {"json", "\"bodyPreview\":\"" + replaced + "\"", 1},
      {"text", "\"bodyPreview\":\"" + replaced + "\"", 100},
      // A heading, then a row per message, nine of them broken by line feeds in their previews.
      {"table", "  " + replaced + "  ", 110},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    const RunResult r = sandbox_.run({"mail", "list", "--all", "-o", c.form});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(c.want), std::string::npos) << r.out.substr(0, 2000);
    EXPECT_EQ(static_cast<std::size_t>(std::count(r.out.begin(), r.out.end(), '\n')), c.lines);
    EXPECT_NE(r.out.find("AAMkAGI2100"), std::string::npos);
  }
}

}  // namespace
}  // namespace velmora::e2e
