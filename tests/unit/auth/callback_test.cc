/*
 * Checks how an authorization callback becomes a code or an error, first through direct calls and
 * then over real loopback connections. The direct tests pass hand-built requests to handleCallback
 * and read what it left in a CallbackQueues. The socket tests run waitForCallback or a
 * CallbackServer on port_, send requests with httplib or a raw socket, and look at both the HTTP
 * answer and the result of the wait. Both kinds expect the state "S" and turn thrown errors into
 * text, so that success and failure can be compared in the same way.
 */
#include "auth/callback.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

namespace velmora::auth {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds a code or the message of a caught support::Error and leaves the other member empty, so a
// thrown error can sit in a table of expected values.
struct Outcome {
  std::string code;
  std::string error;
};

// A wait of 0ms makes take() give up at once when nothing is queued. An empty queue therefore
// shows up as the time-out message instead of holding up the test.
Outcome takeNow(CallbackQueues& queues) {
  try {
    return {queues.take(0ms), ""};
  } catch (const support::Error& e) {
    return {"", e.message()};
  }
}

net::ServerRequest get(const std::string& path, const std::string& query) {
  // The query appears twice, inside the target and as a field of its own. With an empty query no
  // "?" is added, so get("/", "") has the plain target "/".
  return {"GET", path + (query.empty() ? "" : "?" + query), path, query, 1, {}};
}

TEST(HandleCallback, Answers) {
  const std::string none = "timed out waiting for authorization";
  struct Case {
    const char* name;
    net::ServerRequest request;
    int status;
    const char* body;  // nullptr: the success page
    Outcome outcome;
  };
  // The root row has no state and still gets 404, so the path is judged before the state. The 404
  // rows leave the queues empty, while the 400 rows also queue an error, often worded more fully
  // than the body sent to the browser. In the "code" row, a%2Bb+c decodes to "a+b c": %2B is a
  // real plus and the bare plus is a space.
  const Case cases[] = {
      {"another path", get("/favicon.ico", "state=S&code=c"), 404, "404 page not found\n", {"", none}},
      {"the root", get("/", ""), 404, "404 page not found\n", {"", none}},
      {"callback below the path", get("/callback/x", "state=S&code=c"), 404, "404 page not found\n", {"", none}},
      {"state mismatch",
       get("/callback", "state=T&code=c"),
       400,
       "state mismatch\n",
       {"", "state mismatch — possible CSRF"}},
      {"no state", get("/callback", "code=c"), 400, "state mismatch\n", {"", "state mismatch — possible CSRF"}},
      {"state with a bad escape",
       get("/callback", "state=S%zz&code=c"),
       400,
       "state mismatch\n",
       {"", "state mismatch — possible CSRF"}},
      {"error wins over code",
       get("/callback", "state=S&error=access_denied&error_description=User+cancelled&code=c"),
       400,
       "access_denied\n",
       {"", "authorization error: access_denied — User cancelled"}},
      {"error without description",
       get("/callback", "error=server_error&state=S"),
       400,
       "server_error\n",
       {"", "authorization error: server_error — "}},
      {"no code", get("/callback", "state=S&code="), 400, "missing code\n", {"", "no authorization code in callback"}},
      {"code", get("/callback", "code=a%2Bb+c&state=S&session_state=x"), 200, nullptr, {"a+b c", ""}},
      {"first value counts", get("/callback", "state=S&state=T&code=first&code=second"), 200, nullptr, {"first", ""}},
      {"any method", {"POST", "/callback?state=S&code=p", "/callback", "state=S&code=p", 1, {}}, 200, nullptr, {"p", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row needs its own queues, because an outcome left over from one row would be taken by
    // the next.
    CallbackQueues queues;
    const net::ServerResponse r = handleCallback(c.request, "S", queues);
    EXPECT_EQ(r.status, c.status);
    if (c.body != nullptr) {
      EXPECT_EQ(r.contentType, "text/plain; charset=utf-8");
      EXPECT_EQ(r.body, c.body);
    } else {
      EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
      EXPECT_NE(r.body.find("Account Connected"), std::string::npos);
    }
    const Outcome got = takeNow(queues);
    EXPECT_EQ(got.code, c.outcome.code);
    EXPECT_EQ(got.error, c.outcome.error);
  }
}

// Each callback gets the status its own request earns, even when an outcome is already queued. The
// first code must survive a second code and two state mismatches.
TEST(HandleCallback, LaterCallbacksAnsweredButFirstOutcomeKept) {
  CallbackQueues queues;
  EXPECT_EQ(handleCallback(get("/callback", "state=S&code=one"), "S", queues).status, 200);
  EXPECT_EQ(handleCallback(get("/callback", "state=S&code=two"), "S", queues).status, 200);
  EXPECT_EQ(handleCallback(get("/callback", "state=X"), "S", queues).status, 400);
  EXPECT_EQ(handleCallback(get("/callback", "state=Y"), "S", queues).status, 400);
  EXPECT_EQ(takeNow(queues).code, "one");

  // Codes and errors are refused separately: a second error is turned down, yet the first code
  // after it is still accepted. With both held, take() reports the error, which was put first.
  CallbackQueues errorFirst;
  EXPECT_TRUE(errorFirst.putError(support::Error("first")));
  EXPECT_FALSE(errorFirst.putError(support::Error("second")));
  EXPECT_TRUE(errorFirst.putCode("late"));
  EXPECT_FALSE(errorFirst.putCode("later"));
  EXPECT_EQ(takeNow(errorFirst).error, "first");
}

TEST(CallbackPage, SelfContainedDocument) {
  net::ServerResponse r;
  writeCallbackPage(r);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.contentType, "text/html; charset=utf-8");
  const char* wanted[] = {
      "<!DOCTYPE html>",
      "<title>Velmora CLI</title>",
      "name=\"viewport\"",
      "#0a1b3d",
      ">Velmora CLI<",
      "Account Connected",
      "Your account has been successfully authorised.<br>You can close this tab and return to the terminal.",
      "Authentication Complete",
      "rel=\"icon\" type=\"image/png\" href=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAAC"
      "klEQVR4AWMAAQAABQABNtCI3QAAAABJRU5ErkJggg==\"",
      "src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAACklEQVR4AWMAAQAABQABNtCI3QAAAAB"
      "JRU5ErkJggg==\"",
  };
  for (const char* w : wanted) EXPECT_NE(r.body.find(w), std::string::npos) << w;
  // The server stops after the outcome, so the page can't count on loading anything later. Its
  // images are expected inline as data: URIs, and scripts and absolute web links must be absent.
  for (const char* banned : {"<script", "http://", "https://"}) {
    EXPECT_EQ(r.body.find(banned), std::string::npos) << banned;
  }
}

// A port that was free a moment ago.
int freePort() {
  // sin_port stays zero, which lets the kernel choose an unused port at bind. getsockname then
  // reads the choice back, in network byte order, hence the ntohs on return.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class WaitForCallbackTest : public ::testing::Test {
 protected:
  CallbackServerOptions options() {
    CallbackServerOptions o;
    o.port = port_;
    // Limits how long a test can hang if its callback never arrives. The timing checks below use
    // much smaller limits, so running into this wait would fail them.
    o.wait = 5s;
    return o;
  }
  static Outcome runWait(const CallbackServerOptions& o) {
    try {
      return Outcome{waitForCallback("S", o), ""};
    } catch (const support::Error& e) {
      return Outcome{"", e.message()};
    }
  }
  std::future<Outcome> start(CallbackServerOptions o) {
    // The async policy is needed: a deferred task would not run until get(), and the probes below
    // would find no server. The options are captured by value because the task outlives this call.
    auto f = std::async(std::launch::async, [o] { return runWait(o); });
    // Wait until the server answers.
    for (int i = 0; i < 200; ++i) {
      // Up to 200 tries, 10 ms apart, give the server at least two seconds to come up. An answer
      // with any status will do, even 404, and since /ready is not the callback path the probe
      // leaves no outcome behind.
      httplib::Client probe("127.0.0.1", port_);
      if (probe.Get("/ready")) break;
      std::this_thread::sleep_for(10ms);
    }
    return f;
  }
  // gtest builds a new fixture for each test, so each test picks its own port. The server options
  // and the clients must both use this value.
  int port_ = freePort();
};

TEST_F(WaitForCallbackTest, ReturnsCodeAfterOtherRequests) {
  auto outcome = start(options());
  httplib::Client client("127.0.0.1", port_);
  // The path merely starts like the callback path, so it gets a 404 and the wait goes on.
  const auto other = client.Get("/callback.html");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->status, 404);
  EXPECT_EQ(other->body, "404 page not found\n");
  const auto page = client.Get("/callback?state=S&code=the-code");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(outcome.get().code, "the-code");
  // get() has returned, so waitForCallback has finished and the port must no longer answer.
  EXPECT_FALSE(httplib::Client("127.0.0.1", port_).Get("/callback")) << "still serving after the outcome";
}

TEST_F(WaitForCallbackTest, ListensBeforeTheWaitBegins) {
  // The constructor has to open the port itself. The request below runs on this same thread before
  // wait(), so its outcome must be kept until wait() asks for it.
  CallbackServer server("S", options());
  // A browser quicker than us: its callback arrives before wait() is called.
  const auto page = httplib::Client("127.0.0.1", port_).Get("/callback?state=S&code=early");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(server.wait(), "early");
}

TEST_F(WaitForCallbackTest, ErrorEndsWaitWithoutWaitingForSlowClients) {
  auto outcome = start(options());
  // A client that never finishes its request must not hold up the shutdown.
  const int slow = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // These 24 bytes stop in the middle of the request line, leaving the server with a connection
  // whose request is incomplete.
  ASSERT_GT(::send(slow, "GET /callback?state=S&co", 24, 0), 0);
  const auto start = Clock::now();
  const auto answer = httplib::Client("127.0.0.1", port_).Get("/callback?state=wrong&code=c");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 400);
  EXPECT_EQ(outcome.get().error, "state mismatch — possible CSRF");
  // The measured time includes the server's shutdown, because get() returns after waitForCallback
  // does. Waiting for the slow client would show up here.
  EXPECT_LT(Clock::now() - start, 1s);
  ::close(slow);
}

TEST_F(WaitForCallbackTest, TimesOut) {
  CallbackServerOptions o = options();
  o.wait = 200ms;
  const auto start = Clock::now();
  EXPECT_EQ(runWait(o).error, "timed out waiting for authorization");
  // The limit is loose enough for shutdown on top of the 200ms wait, but below the 5s default, so
  // it also shows that o.wait is respected.
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST_F(WaitForCallbackTest, PortTakenFailsAtOnce) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port_));
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  const auto start = Clock::now();
  EXPECT_EQ(runWait(options()).error,
            "callback server: listen tcp 127.0.0.1:" + std::to_string(port_) + ": bind: address already in use");
  // Well under the 5s wait, so the bind failure must be reported without waiting for a callback
  // first.
  EXPECT_LT(Clock::now() - start, 1s);
  ::close(holder);
}

}  // namespace
}  // namespace velmora::auth
