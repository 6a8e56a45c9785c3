/*
 * Runs a real HttpServer and checks the bytes it sends. Each test starts its own server with the
 * short limits from quick(); all but the last write handmade requests through Raw and read until a
 * given text or the end of the connection. Handlers run beside the test thread, so promises, a
 * condition variable and an atomic order the two sides where timing matters. State captured by a
 * handler is declared before the server, and clients after it, so destruction goes from clients to
 * server to captured state.
 */
#include "net/http_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "doubles/loopback_socket.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

// A raw client socket, so tests can send what no HTTP library would.
class Raw {
 public:
  // A negative descriptor stands for no connection; connected() and the destructor both test for
  // it.
  explicit Raw(int port, int family = AF_INET) : fd_(doubles::connectLoopback(family, port, std::chrono::seconds(5))) {}
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  // The object owns its descriptor, and a copy would close it a second time.
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
      // One call may take only part of the bytes, so the loop continues from where it stopped.
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test process. Failure is not reported; callers judge by the answer they
      // read.
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }
  // Reads until text has arrived (true) or the server closes / 5 s pass (false).
  bool readUntil(const std::string& text) {
    // Searches everything received since connecting, so text that arrived earlier returns true at
    // once. Wait for text that has not appeared before.
    while (got_.find(text) == std::string::npos) {
      if (!more()) return false;
    }
    return true;
  }
  // Everything until the server closes.
  std::string readAll() {
    // The result includes bytes already read by earlier calls, not just the new ones.
    while (more()) {
    }
    return got_;
  }
  const std::string& got() const { return got_; }
  void close() {
    ::close(fd_);
    // Keeps the destructor from closing the same number again, which could by then belong to
    // another socket.
    fd_ = -1;
  }

 private:
  bool more() {
    char buf[4096];
    // Zero means the peer closed and a negative value an error or timeout; both end reading, and
    // callers cannot tell them apart.
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    got_.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  std::string got_;
};

// Without a line end, find gives npos and the whole answer is returned, so an empty answer stays
// empty.
std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// Answers with the method, the path, a header and the body it received.
void echo(const HttpRequest& r, HttpAnswer& a) {
  // Asked for in lowercase although the client sends X-Probe, so the lookup has to ignore case. A
  // null pointer means the field is missing and is echoed as a dash.
  const std::string* h = r.header("x-probe");
  a.respond(200, {{"Content-Type", "text/plain"}}, r.method + " " + r.path + " " + (h ? *h : "-") + " [" + r.body + "]");
}

// Small limits let short requests exceed them, and 300 ms keeps the timeout cases quick. The
// refusal table is built on these values, so change both together. The idle timeout is longer so
// that a kept connection survives the pauses within a test.
HttpServerOptions quick() {
  HttpServerOptions o;
  o.headTimeout = 300ms;
  o.bodyTimeout = 300ms;
  o.idleTimeout = 2s;
  o.maxHeaderBytes = 1024;
  o.maxHeaderFields = 8;
  o.maxBodyBytes = 64;
  return o;
}

TEST(HttpServer, KeepsTheConnectionForSeveralRequestsAndBothFramings) {
  HttpServer server(quick(), echo);
  Raw c(server.port());
  ASSERT_TRUE(c.connected());
  // Two requests sent at once (pipelined), then a third after the answers.
  c.send("POST /mcp HTTP/1.1\r\nHost: x\r\nX-Probe: one\r\nContent-Length: 5\r\n\r\nhello"
         "POST /mcp HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\nTrailer: t\r\n\r\n");
  // The body joins chunks of 3 and 2 bytes; the extension after the first size and the trailer
  // field must not show up in it.
  ASSERT_TRUE(c.readUntil("[abcde]"));
  // 21 is the length of the echoed text, POST /mcp one [hello].
  EXPECT_NE(c.got().find("Content-Length: 21\r\n\r\nPOST /mcp one [hello]"), std::string::npos) << c.got();
  EXPECT_EQ(c.got().find("Connection: close"), std::string::npos);
  c.send("GET /x%20y HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  const std::string all = c.readAll();  // the server closes after the answer
  EXPECT_NE(all.find("Connection: close\r\nContent-Length: 13\r\n\r\nGET /x y - []"), std::string::npos) << all;
}

TEST(HttpServer, RefusesHostileRequests) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* status;
  };
  // Nine fields against a limit of eight. They take about a hundred bytes in all, so it is the
  // count and not the head size that trips.
  const std::string manyFields = [] {
    std::string s = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 9; ++i) s += "X-F" + std::to_string(i) + ": v\r\n";
    return s + "\r\n";
  }();
  // A declared length of 65 is refused before any body byte is sent. In the chunked case hex 40 is
  // 64, which just fills the limit, and the next one-byte chunk exceeds it. The NUL row needs the
  // s suffix, or the string would end at the zero. The last two rows stop sending and wait for the
  // 300 ms timeouts.
  const std::vector<Case> cases = {
      {"malformed request line", "GET /\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"another protocol version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
      {"head over the limit", "GET / HTTP/1.1\r\nX-Big: " + std::string(2000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"too many header fields", manyFields, "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a folded header line", "GET / HTTP/1.1\r\nX-A: 1\r\n  folded\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a NUL in a header value", "GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n"s, "HTTP/1.1 400 Bad Request"},
      {"both framings", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"an unknown transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n",
       "HTTP/1.1 501 Not Implemented"},
      {"a length that is no number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"a negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"two different lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
       "HTTP/1.1 400 Bad Request"},
      {"a declared body over the limit", "POST / HTTP/1.1\r\nContent-Length: 65\r\n\r\n", "HTTP/1.1 413 Content Too Large"},
      {"chunks over the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n" + std::string(64, 'a') +
                                    "\r\n1\r\nb\r\n0\r\n\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a chunk size that overflows", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1ffffffffffffffff\r\n",
       "HTTP/1.1 413 Content Too Large"},
      {"a chunk size that is no number", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a chunk without its line end", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nabc\r\n0\r\n\r\n",
       "HTTP/1.1 400 Bad Request"},
      {"a body that stops short", "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc", "HTTP/1.1 408 Request Timeout"},
      {"a head that never ends", "GET / HTTP/1.1\r\nX-A: 1\r\n", "HTTP/1.1 408 Request Timeout"},
  };
  HttpServer server(quick(), [](const HttpRequest&, HttpAnswer& a) { a.respond(200, {}, "served"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Raw client(server.port());
    ASSERT_TRUE(client.connected());
    client.send(c.bytes);
    const std::string answer = client.readAll();  // refused requests close the connection
    EXPECT_EQ(statusLine(answer), c.status) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    // The handler's text must be absent, which shows that a refused request never got its answer.
    EXPECT_EQ(answer.find("served"), std::string::npos);
  }
}

TEST(HttpServer, SlowClientDoesNotHoldUpOthers) {
  HttpServer server(quick(), echo);
  Raw slow(server.port());
  // Stops in the middle of a field, leaving the server waiting for the rest of the head while the
  // second client is served.
  slow.send("GET / HTTP/1.1\r\nX-A:");
  Raw quickOne(server.port());
  quickOne.send("GET /fast HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(quickOne.readAll().find("GET /fast - []"), std::string::npos);
  EXPECT_EQ(statusLine(slow.readAll()), "HTTP/1.1 408 Request Timeout");
}

TEST(HttpServer, HandlersRunAtOnce) {
  // quick() leaves maxConnections at its default, which has to admit this many clients at once.
  constexpr int kCalls = 20;
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  HttpServer server(quick(), [&](const HttpRequest&, HttpAnswer& a) {
    // Waiting on the condition variable releases this lock, which lets the other handlers enter
    // and count themselves.
    std::unique_lock<std::mutex> lock(m);
    ++inside;
    cv.notify_all();
    // Every handler waits until all are inside: only concurrent serving gets there.
    const bool all = cv.wait_for(lock, 10s, [&] { return inside == kCalls; });
    // A server that handled calls one by one would run into the 10 s wait and answer "alone", so
    // the test fails instead of hanging.
    a.respond(200, {}, all ? "together" : "alone");
  });
  std::vector<std::future<std::string>> answers;
  // The async policy gives each client its own thread. Deferred clients would run one after
  // another inside get(), and no handler would ever see the others.
  for (int i = 0; i < kCalls; ++i)
    answers.push_back(std::async(std::launch::async, [&] {
      Raw c(server.port());
      c.send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
      return c.readAll();
    }));
  for (auto& f : answers) {
    const std::string a = f.get();
    EXPECT_NE(a.find("\r\n\r\ntogether"), std::string::npos) << a;
  }
}

TEST(HttpServer, StreamsChunksAsTheyAreWrittenAndSeesTheClientLeave) {
  // The two promises point in opposite directions: firstRead lets the handler go on once the
  // client has the first event, and sawLeave reports back whether the handler noticed the
  // disconnect.
  std::promise<void> firstRead;
  std::promise<bool> sawLeave;
  HttpServer server(quick(), [&](const HttpRequest&, HttpAnswer& a) {
    a.begin(200, {{"Content-Type", "text/event-stream"}});
    a.write("data: one\n\n");
    firstRead.get_future().wait();  // the client has the first event while we are still here
    a.write("data: two\n\n");
    // Polls for at most 500 times 10 ms, about 5 s, so a missed disconnect ends in a failed check.
    for (int i = 0; i < 500 && !a.clientGone(); ++i) std::this_thread::sleep_for(10ms);
    sawLeave.set_value(a.clientGone());
  });
  Raw c(server.port());
  c.send("POST /mcp HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
  ASSERT_TRUE(c.readUntil("data: one\n\n\r\n"));
  // The chunk size b is hex for 11: nine characters of data: one plus two newlines.
  EXPECT_NE(c.got().find("Transfer-Encoding: chunked\r\n\r\nb\r\ndata: one\n\n\r\n"), std::string::npos) << c.got();
  firstRead.set_value();
  ASSERT_TRUE(c.readUntil("data: two\n\n\r\n"));
  c.close();
  EXPECT_TRUE(sawLeave.get_future().get());
}

TEST(HttpServer, StreamsToAnHttp10ClientUntilTheConnectionCloses) {
  HttpServer server(quick(), [](const HttpRequest&, HttpAnswer& a) {
    a.begin(200, {{"Content-Type", "text/event-stream"}});
    a.write("data: one\n\n");
    a.write("data: two\n\n");
  });
  Raw c(server.port());
  // HTTP/1.0 has no chunked coding, so only closing the connection can mark the end of a streamed
  // body. The server therefore answers Connection: close even though keep-alive was asked for.
  c.send("GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  const std::string all = c.readAll();
  // Compares everything after the status line, so a stray chunk size or an extra header would
  // show.
  EXPECT_EQ(all.substr(all.find("\r\n") + 2),
            "Content-Type: text/event-stream\r\nConnection: close\r\n\r\ndata: one\n\ndata: two\n\n");
}

TEST(HttpServer, ConnectionsBeyondTheLimitAreTurnedAway) {
  HttpServerOptions o = quick();
  o.maxConnections = 2;
  HttpServer server(o, echo);
  Raw a(server.port());
  Raw b(server.port());
  a.send("GET /a HTTP/1.1\r\n\r\n");
  b.send("GET /b HTTP/1.1\r\n\r\n");
  // Both answers are awaited so that the two connections are surely counted, and still open,
  // before the third arrives.
  ASSERT_TRUE(a.readUntil("GET /a"));
  ASSERT_TRUE(b.readUntil("GET /b"));
  Raw third(server.port());
  // The third client sends nothing; the refusal comes from connecting alone.
  EXPECT_EQ(statusLine(third.readAll()), "HTTP/1.1 503 Service Unavailable");
}

TEST(HttpServer, StopClosesIdleConnectionsAndWaitsForHandlers) {
  std::atomic<bool> handlerDone{false};
  std::promise<void> entered;
  HttpServer server(quick(), [&](const HttpRequest& r, HttpAnswer& a) {
    if (r.path == "/slow") {
      // A promise can be set only once, so the test may send just one request for /slow.
      entered.set_value();
      std::this_thread::sleep_for(200ms);
      handlerDone = true;
    }
    a.respond(200, {}, "ok");
  });
  Raw idle(server.port());
  idle.send("GET / HTTP/1.1\r\n\r\n");
  ASSERT_TRUE(idle.readUntil("ok"));
  Raw busy(server.port());
  busy.send("GET /slow HTTP/1.1\r\n\r\n");
  // Without this wait, stop() could run before the slow request had reached its handler.
  entered.get_future().wait();
  server.stop();
  // Checked right after stop() with no wait of its own, so stop() must not return before the
  // handler has finished.
  EXPECT_TRUE(handlerDone);
  EXPECT_NE(busy.readAll().find("Content-Length: 2\r\n\r\nok"), std::string::npos);
  idle.readAll();  // closed by the server, not left to its idle timeout
  // The second search starts two characters on, past the first ok; finding no other shows that the
  // idle client got a single answer.
  EXPECT_EQ(idle.got().find("ok", idle.got().find("ok") + 2), std::string::npos);
}

TEST(HttpServer, NotReachableOnOtherAddresses) {
  HttpServer server(quick(), echo);
  const auto others = doubles::otherIpv4Addresses();
  // No value fails the test, whereas an empty list skips it, since there is then no address to
  // try.
  ASSERT_TRUE(others.has_value());
  if (others->empty()) GTEST_SKIP() << "no non-loopback IPv4 address";
  for (const sockaddr_in& a : *others) {
    const doubles::ConnectAttempt attempt = doubles::tryConnect(a, server.port());
    EXPECT_NE(attempt.rc, 0);
    // A refusal shows that nothing listens at that address and port; a timeout could also come
    // from dropped packets and would prove less.
    EXPECT_EQ(attempt.err, ECONNREFUSED);
  }
}

}  // namespace
}  // namespace velmora::net
