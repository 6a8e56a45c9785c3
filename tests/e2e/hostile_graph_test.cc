// A Graph that turns against its client: redirects of changes to another host,
// waits of an hour or for ever, answers that inflate without end, and a stored
// token that would break its header. Each run ends in one error object with
// exit status 1, nothing reaches the other host and the configuration stays as
// it was.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "doubles/graph_double.h"
#include "doubles/hostile.h"
#include "doubles/quick_server.h"
#include "e2e/harness.h"
#include "e2e/live_run.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using namespace std::chrono_literals;

// A valid message, so a command that wrongly followed a redirect would appear to succeed and fail
// the status check.
constexpr const char* kMessage = R"({"id":"m1","subject":"Quarterly report"})";

class HostileGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The other host accepts these four methods on every path, so a request that strays there is
    // recorded whatever its form.
    for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
      elsewhere_.on(method, ".*", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content(kMessage, "application/json");
      });
    }
    elsewhere_.start();
  }

  // Kept apart from SetUp so that a test can register its answers first. The configuration is read
  // after signIn, which makes the signed-in state the baseline for expectRefused.
  void start() {
    graph_.start();
    signIn(sandbox_, graph_);
    config_ = sandbox_.readConfig();
  }

  // The run failed as it should: one error object with this message, nothing on
  // standard output, nothing sent to the other host, the configuration as it was.
  void expectRefused(const RunResult& r, const std::string& message) const {
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), message);
    EXPECT_TRUE(parsed(r.err).is<json::Object>()) << "not one error object: " << r.err;
    // This record is not cleared between the cases of a test, so one stray request also fails the
    // cases after it.
    EXPECT_TRUE(elsewhere_.requests().empty());
    EXPECT_EQ(sandbox_.readConfig(), config_);
  }

  doubles::GraphDouble graph_;
  doubles::QuickServer elsewhere_;
  TempHome sandbox_;
  std::string config_;
};

TEST_F(HostileGraphTest, AChangeIsNeverRedirectedToAnotherHost) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* method;
    std::string path;
    int status;
  };
  // A 307 or 308 asks for the same method and body again, while after 301, 302 or 303 clients
  // commonly go on with a GET without a body. Neither may happen for a command that changes
  // something.
  const Case cases[] = {
      {"a message re-posted by 307", {"mail", "send", "--to", "bob@example.com", "--subject", "Hi", "--body", "Hello"},
       "POST", "/me/sendMail", 307},
      {"a message re-posted by 308", {"mail", "send", "--to", "bob@example.com", "--subject", "Hi", "--body", "Hello"},
       "POST", "/me/sendMail", 308},
      {"a draft posted body-less after 302", {"mail", "draft", "--to", "bob@example.com", "--subject", "Hi"}, "POST",
       "/me/messages", 302},
      {"a delete after 301", {"mail", "delete", "m1"}, "DELETE", "/me/messages/m1", 301},
      {"a delete after 303", {"calendar", "delete", "e1"}, "DELETE", "/me/events/e1", 303},
      {"a task list's task deleted after 307", {"tasks", "delete", "t1", "--list", "L1"}, "DELETE",
       "/me/todo/lists/L1/tasks/t1", 307},
      {"an update after 307", {"mail", "read", "m1"}, "PATCH", "/me/messages/m1", 307},
  };
  for (const auto& c : cases) {
    graph_.answer(c.method, c.path, Answer(c.status, "").withHeader("Location", elsewhere_.url() + "/v1.0" + c.path));
  }
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    graph_.clearRequests();
    const RunResult r = sandbox_.run(c.args);
    // The message names the full address of the request but only the origin of the target, without
    // its path.
    expectRefused(r, "http request: " + std::string(c.method) + " \"" + graph_.root() + c.path +
                         "\": refusing to follow redirect to \"" + elsewhere_.url() + "\": not the origin of the request");
    EXPECT_EQ(graph_.requests().size(), 1u);
  }
}

TEST_F(HostileGraphTest, AReadIsStillRedirectedWithoutItsToken) {
  graph_.answer("GET", "/me/messages/m1", Answer(302, "").withHeader("Location", elsewhere_.url() + "/v1.0/m1"));
  start();
  const RunResult r = sandbox_.run({"mail", "get", "m1"});
  EXPECT_EQ(r.status, 0) << r.err;
  // The other host sends only id and subject; the command fills in bodyPreview, hasAttachments and
  // isRead with empty or false values.
  EXPECT_EQ(canonical(r.out), canonical(R"({"id":"m1","subject":"Quarterly report","bodyPreview":"","hasAttachments":false,"isRead":false})"));
  const auto seen = elsewhere_.requests();
  // One request there shows that the redirect was followed, so the missing Authorization header
  // means that the token was held back.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].hasHeader("Authorization"));
}

TEST_F(HostileGraphTest, AStoredTokenThatWouldBreakItsHeaderIsNeverSent) {
  // With a good answer in place, a command that did send the token would succeed and be caught by
  // the status check.
  graph_.answer("GET", "/me/messages", Answer(200, R"({"value":[]})"));
  graph_.start();
  // The last token needs its length of 5 (three letters, a NUL and an x), since a string built
  // from the bare literal would stop at the NUL.
  const std::string tokens[] = {"tok\r\nHost: evil.example", "tok\nX-Injected: 1", std::string("tok\0x", 5)};
  for (const std::string& token : tokens) {
    SCOPED_TRACE(token);
    std::string escaped;
    // The writer escapes the control characters, so the file stays valid JSON and the token still
    // holds them once it is parsed.
    json::Writer(escaped).write(token);
    sandbox_.writeConfig(R"({"client_id":"","accounts":[{"id":"u1","username":"ann@example.com","access_token":)" +
                         escaped + R"(,"refresh_token":"rt","token_expiry":4102444800}],"active_account":"u1"})");
    // signIn is not used here because the configuration is written by hand, so the address of the
    // double must be set by hand too.
    sandbox_.env["GRAPH_API_URL"] = graph_.root();
    config_ = sandbox_.readConfig();
    expectRefused(sandbox_.run({"mail", "list"}),
                  "stored access token holds a control character \u2014 run: velmora auth login");
    EXPECT_TRUE(graph_.requests().empty());
  }
}

TEST_F(HostileGraphTest, AThrottlingWaitPastThreeMinutesEndsTheCommandAtOnce) {
  struct Case {
    const char* retryAfter;
    const char* shown;
  };
  // 181 seconds is one past three minutes. The last value is 27777777 hours (99999997200 s) plus
  // 2799 s, or 46m39s; it does not fit in 32 bits, nor in 64 bits when counted in nanoseconds.
  const Case cases[] = {{"181", "3m1s"}, {"3600", "1h0m0s"}, {"99999999999", "27777777h46m39s"}};
  graph_.answer("GET", "/me/messages", Answer(200, R"({"value":[]})"));
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retryAfter);
    graph_.clearRequests();
    // Only the first request meets the throttling; a retry would get the registered 200 and
    // succeed, failing both the status check and the count.
    graph_.queue({doubles::throttled(c.retryAfter)});
    expectRefused(sandbox_.run({"mail", "list"}), std::string("rate limited, retry after ") + c.shown);
    EXPECT_EQ(graph_.requests().size(), 1u) << "retried";
  }
}

TEST_F(HostileGraphTest, AThrottledPollEndsTheWatchAtOnce) {
  // The first poll gets an empty page with a delta link and the next one is throttled. The handler
  // holds polls by reference, so it may only be called while this test body runs, which holds
  // because run waits for the child.
  int polls = 0;
  graph_.answer("GET", "/me/mailFolders/inbox/messages/delta", [this, &polls](const httplib::Request&) {
    if (polls++ == 0) {
      return Answer(200, R"({"value":[],"@odata.deltaLink":")" + graph_.root() +
                             R"(/me/mailFolders/inbox/messages/delta?%24deltatoken=1"})");
    }
    return doubles::throttled("3600");
  });
  start();
  // The short interval brings the second poll quickly. A watch that sat out the hour would be
  // killed after 30 seconds and end with status 137 instead of 1.
  const RunResult r = sandbox_.run({"mail", "watch", "--folder", "inbox", "--interval", "100ms"}, "", 30s);
  expectRefused(r, "rate limited, retry after 1h0m0s");
  EXPECT_EQ(graph_.requests().size(), 2u);
}

TEST_F(HostileGraphTest, ThrottlingWaitsUpToTheLongestAreSatThrough) {
  // The test-only build sits through VELMORA_SHORT_RETRY_WAIT_SECONDS at most.
  const std::string longest = std::to_string(VELMORA_SHORT_RETRY_WAIT_SECONDS);
  const std::string longer = std::to_string(VELMORA_SHORT_RETRY_WAIT_SECONDS + 1);
  graph_.answer("GET", "/me/messages", Answer(200, R"({"value":[]})"));
  start();
  sandbox_.binary = VELMORA_SHORT_BOUNDS_BINARY;

  // The throttled request and its repeat make two; the repeat gets the registered empty list,
  // which the command prints as null.
  graph_.queue({doubles::throttled(longest)});
  const RunResult waited = sandbox_.run({"mail", "list"});
  EXPECT_EQ(waited.status, 0) << waited.err;
  EXPECT_EQ(waited.out, "null\n");
  EXPECT_EQ(graph_.requests().size(), 2u);

  graph_.clearRequests();
  graph_.queue({doubles::throttled(longer)});
  // The expected text is in plain seconds, so longer must stay below 60: longer waits are shown in
  // minutes, as 181 is shown as 3m1s.
  expectRefused(sandbox_.run({"mail", "list"}), "rate limited, retry after " + longer + "s");
  EXPECT_EQ(graph_.requests().size(), 1u);
}

TEST_F(HostileGraphTest, AnAnswerThatInflatesOrRunsPastTheLimitEndsTheCommand) {
  // 320 MiB of zeros in about 1.4 MB: past the released program's 256 MiB.
  const Answer bomb = Answer(200, doubles::gzipOfZeros(std::size_t{320} << 20))
                          .as("application/octet-stream")
                          .withHeader("Content-Encoding", "gzip");
  graph_.answer("GET", "/me/messages/m1", bomb);
  // An answer that never ends, as a stream of chunks.
  graph_.answer("GET", "/me/messages/m2",
                Answer(200, std::string(64 * 1024, 'x')).as("application/octet-stream").repeatedWithoutEnd());
  start();
  for (const char* id : {"m1", "m2"}) {
    SCOPED_TRACE(id);
    // Both answers end in the same message, although the first is far below the limit as sent,
    // because the decoded bytes are what counts.
    expectRefused(sandbox_.run({"mail", "get", id}), "http request: GET \"" + graph_.root() + "/me/messages/" + id +
                                                         "\": answer larger than 256 MiB");
  }
}

TEST_F(HostileGraphTest, TheLimitCountsDecodedBytesOfEveryKindOfAnswer) {
  constexpr std::size_t kLimit = VELMORA_SHORT_ANSWER_LIMIT_BYTES;
  // A JSON message whose subject makes the whole answer size bytes long.
  const auto message = [](std::size_t size) {
    // The frame is 24 bytes, so message(100) holds 76 letters s. A size below 24 would wrap around
    // in the subtraction.
    const std::string frame = R"({"id":"m1","subject":""})";
    return R"({"id":"m1","subject":")" + std::string(size - frame.size(), 's') + "\"}";
  };
  struct Case {
    const char* name;
    Answer answer;
    bool refused;
  };
  // The limit itself is still allowed and one byte more is refused. The octet-stream type makes
  // the double send a body as it is, which also keeps the gzip stream from being compressed twice.
  const Case cases[] = {
      {"at the limit, compressed by the double", Answer(200, message(kLimit)), false},
      {"one byte past, compressed by the double", Answer(200, message(kLimit + 1)), true},
      {"one byte past, sent as it is", Answer(200, message(kLimit + 1)).as("application/octet-stream"), true},
      {"a gzip stream inflating past it",
       Answer(200, doubles::gzipOfZeros(kLimit + 1)).as("application/octet-stream").withHeader("Content-Encoding", "gzip"),
       true},
  };
  int index = 0;
  // Each case gets its own id, c0 to c3, by its position; the loop below must start again from 0
  // and go in the same order to match them.
  for (const auto& c : cases) graph_.answer("GET", "/me/messages/c" + std::to_string(index++), c.answer);
  start();
  sandbox_.binary = VELMORA_SHORT_BOUNDS_BINARY;
  index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/me/messages/c" + std::to_string(index++);
    // The id is what follows the last slash, c2 for /me/messages/c2.
    const RunResult r = sandbox_.run({"mail", "get", path.substr(path.rfind('/') + 1)});
    if (c.refused) {
      // The size is spelled out here, so it must change together with
      // VELMORA_SHORT_ANSWER_LIMIT_BYTES.
      expectRefused(r, "http request: GET \"" + graph_.root() + path + "\": answer larger than 1 MiB");
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(r.out.find("\"id\":\"m1\""), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace velmora::e2e
