/*
 * Checks the loopback HTTP server by talking to it over raw sockets, which allows malformed,
 * unfinished and oversized requests. Most tests start a server with short timeouts and a handler
 * that echoes the request line, send bytes through request(), and compare the status line and body
 * of the raw answer. Since request() reads until the connection ends, the tests rely on the server
 * closing it after each answer. The rest cover which addresses are reachable, port conflicts, slow
 * and numerous clients, and shutdown.
 */
#include "net/loopback_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/loopback_socket.h"
#include "support/error.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A raw client socket, so tests can send what no HTTP library would.
class RawClient {
 public:
  RawClient(int family, int port) {
    // A failed connection leaves a negative descriptor; callers check connected() before they send
    // or read.
    fd_ = doubles::connectLoopback(family, port, std::chrono::seconds(5));
    connected_ = fd_ >= 0;
  }
  ~RawClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  void send(const std::string& bytes) {
    size_t at = 0;
    while (at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      // Gives up quietly, because the server may answer and close before it has taken everything,
      // as with an oversized head. The test judges by the answer instead.
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // Everything the server sends until it closes (or 5 seconds of silence).
  std::string readAll() {
    std::string out;
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero means the server closed and a negative result means a timeout or an error; either way
      // the bytes received so far are returned.
      if (n <= 0) return out;
      out.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int fd_;
  bool connected_ = false;
};

// A failed connection comes back as ordinary text, so a test can compare against it, as the
// shutdown test does.
std::string request(int family, int port, const std::string& bytes) {
  RawClient c(family, port);
  if (!c.connected()) return "connect failed";
  c.send(bytes);
  return c.readAll();
}

ServerResponse echo(const ServerRequest& r) {
  ServerResponse res;
  res.contentType = "text/plain";
  // The space before the query is always there, so a request without a query gives a body such as
  // "GET /fast " with a trailing space.
  res.body = r.method + " " + r.path + " " + r.rawQuery;
  return res;
}

LoopbackServerOptions quick() {
  LoopbackServerOptions o;
  o.headerTimeout = 300ms;
  o.requestTimeout = 2s;
  return o;
}

// Without a line break, find returns npos and substr yields the whole answer.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string body(const std::string& answer) {
  const auto at = answer.find("\r\n\r\n");
  return at == std::string::npos ? "" : answer.substr(at + 4);
}

TEST(LoopbackServer, AnswersOnBothLoopbackAddresses) {
  LoopbackServer server(quick(), echo);
  const std::string v4 = request(AF_INET, server.port(), "GET /callback?code=1 HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(statusLine(v4), "HTTP/1.1 200 OK");
  EXPECT_EQ(body(v4), "GET /callback code=1");
  // The skip comes after the IPv4 checks, so those count even on a host without IPv6.
  if (!server.listensOnIpv6()) GTEST_SKIP() << "no IPv6 loopback on this host";
  const std::string v6 = request(AF_INET6, server.port(), "POST /x HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  EXPECT_EQ(body(v6), "POST /x ");
}

TEST(LoopbackServer, NotReachableOnOtherAddresses) {
  LoopbackServer server(quick(), echo);
  const auto others = doubles::otherIpv4Addresses();
  ASSERT_TRUE(others.has_value());
  if (others->empty()) GTEST_SKIP() << "no non-loopback IPv4 address";
  for (const sockaddr_in& a : *others) {
    const doubles::ConnectAttempt attempt = doubles::tryConnect(a, server.port());
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    EXPECT_NE(attempt.rc, 0) << "reachable on " << text;
    // A refusal shows that nothing listens on that address; a timeout could merely mean that
    // packets were dropped.
    EXPECT_EQ(attempt.err, ECONNREFUSED) << text;
  }
}

TEST(LoopbackServer, PortTakenFailsAtOnce) {
  LoopbackServer first(quick(), echo);
  LoopbackServerOptions o = quick();
  o.port = first.port();
  try {
    LoopbackServer second(o, echo);
    FAIL() << "second server started on a taken port";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "listen tcp 127.0.0.1:" + std::to_string(o.port) + ": bind: address already in use");
  }
}

TEST(LoopbackServer, RebindsRightAfterServing) {
  LoopbackServerOptions o = quick();
  {
    LoopbackServer server(o, echo);
    // Pins the second server to the port the first one was given.
    o.port = server.port();
    // The server closes first, so its side of the connection sits in TIME_WAIT.
    ASSERT_EQ(statusLine(request(AF_INET, o.port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
    server.shutdown(1s);
  }
  LoopbackServer again(o, echo);
  EXPECT_EQ(statusLine(request(AF_INET, o.port, "GET / HTTP/1.1\r\n\r\n")), "HTTP/1.1 200 OK");
}

TEST(LoopbackServer, BadRequestsAnswered) {
  LoopbackServerOptions o = quick();
  // Lowered so that the query of 10000 letters is certain to exceed it.
  o.maxHeaderBytes = 4096;
  LoopbackServer server(o, [](const ServerRequest& r) -> ServerResponse {
    if (r.path == "/throw") throw std::runtime_error("boom");
    return echo(r);
  });
  struct Case {
    const char* name;
    std::string send;
    const char* status;
    const char* body;
  };
  // The HEAD case expects no body although the handler produces one. In the PUT case the five
  // bytes after the head must neither reach the echo nor disturb the answer.
  const Case cases[] = {
      {"garbage", "\x16\x03\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request", "400 Bad Request"},
      {"huge query", "GET /callback?x=" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large", "431 Request Header Fields Too Large"},
      {"other version", "GET / HTTP/3.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported",
       "505 HTTP Version Not Supported"},
      {"handler failure", "GET /throw HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error",
       "500 Internal Server Error"},
      {"head has no body", "HEAD /h HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK", ""},
      {"body after head ignored", "PUT /p?q HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello", "HTTP/1.1 200 OK", "PUT /p q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = request(AF_INET, server.port(), c.send);
    EXPECT_EQ(statusLine(answer), c.status);
    EXPECT_EQ(body(answer), c.body);
  }
}

TEST(LoopbackServer, SlowClientTimesOutWithoutBlockingOthers) {
  LoopbackServer server(quick(), echo);
  RawClient slow(AF_INET, server.port());
  ASSERT_TRUE(slow.connected());
  slow.send("GET /callback HTTP/1.1\r\nHost: x\r\n");  // never finishes its head
  const auto start = Clock::now();
  EXPECT_EQ(body(request(AF_INET, server.port(), "GET /fast HTTP/1.1\r\n\r\n")), "GET /fast ");
  // The bound lies below the 300ms header timeout, so the fast request cannot have been held up
  // until the slow client was dropped.
  EXPECT_LT(Clock::now() - start, 250ms);
  EXPECT_EQ(statusLine(slow.readAll()), "HTTP/1.1 408 Request Timeout");
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(LoopbackServer, FloodBeyondConnectionLimitAllAnswered) {
  LoopbackServerOptions o = quick();
  // With 64 clients against 4 places, the surplus has to wait its turn rather than be turned away.
  o.maxConnections = 4;
  LoopbackServer server(o, echo);
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 64; ++i) {
    // The async policy forces real threads; deferred calls would run one at a time inside get()
    // and never exceed the limit.
    answers.push_back(std::async(std::launch::async, [&server, i] {
      return request(AF_INET, server.port(), "GET /n" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
    }));
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(body(answers[i].get()), "GET /n" + std::to_string(i) + " ");
}

TEST(LoopbackServer, ShutdownDoesNotWaitForClientsStillSendingTheirHead) {
  LoopbackServerOptions o = quick();
  // Both timeouts are far above the 500ms bound below, so only shutdown itself can end the slow
  // connection in time.
  o.headerTimeout = 10s;
  o.requestTimeout = 30s;
  auto server = std::make_unique<LoopbackServer>(o, echo);
  const int port = server->port();
  RawClient slow(AF_INET, port);
  ASSERT_TRUE(slow.connected());
  slow.send("GET /callback?state=");
  // Gives the server time to accept the connection and read the partial head, so that shutdown
  // meets a request in progress.
  std::this_thread::sleep_for(50ms);
  const auto start = Clock::now();
  server->shutdown(5s);
  EXPECT_LT(Clock::now() - start, 500ms);
  EXPECT_EQ(slow.readAll(), "");  // closed without an answer
  // The server object still exists at this point, so it is shutdown, not destruction, that must
  // have stopped the listening.
  EXPECT_EQ(request(AF_INET, port, "GET / HTTP/1.1\r\n\r\n"), "connect failed");
}

}  // namespace
}  // namespace velmora::net
