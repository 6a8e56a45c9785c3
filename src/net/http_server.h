#pragma once
// A small, bounded HTTP/1.1 server on the loopback addresses only, for a
// service that local programs talk to for a long time (`velmora mcp --http`).
// Each connection has its own thread, so a handler may block (a tool call, a
// stream of events) without holding up the other connections. Connections are
// kept alive between requests; bodies come with Content-Length or chunked; every
// step has a limit: the head's size and number of fields, the body's size, the
// time to send a head, a body, or the next request.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/loopback_server.h"

namespace velmora::net {

struct HttpServerOptions {
  int port = 0;  // 0: a free port chosen by the system
  // Request line and header fields together; a longer head is answered 431.
  size_t maxHeaderBytes = 16 * 1024;
  // Header fields of one request; more are answered 431.
  size_t maxHeaderFields = 64;
  // A request body (after chunked decoding); a longer one is answered 413.
  size_t maxBodyBytes = 4 * 1024 * 1024;
  // From the first byte of a request to the end of its head, and from there to
  // the end of its body; a slower client is answered 408 and closed.
  std::chrono::milliseconds headTimeout{10000};
  std::chrono::milliseconds bodyTimeout{30000};
  // A kept-alive connection with no request begun for this long is closed.
  std::chrono::milliseconds idleTimeout{60000};
  // A client that takes none of an answer's bytes for this long is dropped.
  std::chrono::milliseconds sendTimeout{30000};
  // Connections open at once; one more is answered 503 and closed.
  size_t maxConnections = 512;
};

// One request with its whole body.
struct HttpRequest : ServerRequest {
  std::string body;

  // The value of the first field named name (ASCII case ignored), or nullptr.
  const std::string* header(std::string_view name) const;
  // How many fields are named name.
  size_t headerCount(std::string_view name) const;
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// How a handler answers its request: once with respond(), or as a stream with
// begin(), then write() as often as needed (each write is sent at once, as a
// chunk), then the handler returns. Writes after the client went away return
// false and send nothing.
class HttpAnswer {
 public:
  virtual ~HttpAnswer() = default;
  virtual bool respond(int status, const HttpHeaders& headers, std::string_view body) = 0;
  virtual bool begin(int status, const HttpHeaders& headers) = 0;
  virtual bool write(std::string_view bytes) = 0;
  // Whether the client has closed its side or the connection broke (looked at
  // now, without waiting).
  virtual bool clientGone() = 0;
  // Whether respond() or begin() was called.
  virtual bool answered() const = 0;
};

class HttpServer {
 public:
  // Runs on the connection's own thread; may block. A handler that returns
  // without answering gets 500 sent for it.
  using Handler = std::function<void(const HttpRequest&, HttpAnswer&)>;

  // Listens on 127.0.0.1 and ::1 (the latter skipped when the host has no IPv6
  // loopback) and starts serving. Throws support::Error when a listener cannot
  // be set up.
  HttpServer(HttpServerOptions options, Handler handler);
  // stop(), if not done yet.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  int port() const;
  bool listensOnIpv6() const;

  // Stops accepting, closes idle connections and those still receiving a
  // request, and waits for the handlers running to return (make them return:
  // cancel their work first). Later calls do nothing.
  void stop();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace velmora::net
