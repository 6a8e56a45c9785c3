#pragma once
// A small HTTP/1.1 server on the loopback addresses only, for answers that the
// user's own browser sends back to us (the sign-in callback). One thread serves
// every connection, so slow or numerous clients cannot starve the others, and
// each connection has hard deadlines.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace velmora::net {

struct ServerRequest {
  std::string method;
  std::string target;    // the request target exactly as sent
  std::string path;      // the path with %XX escapes decoded
  std::string rawQuery;  // the text after '?', undecoded; "" when there is none
  int minorVersion = 1;  // HTTP/1.<minorVersion>
  // The header fields in order: names as sent, values without surrounding blanks.
  std::vector<std::pair<std::string, std::string>> headers;
};

struct ServerResponse {
  int status = 200;
  std::string contentType;  // sent as Content-Type when not empty
  std::string body;
};

struct LoopbackServerOptions {
  int port = 0;  // 0: a free port chosen by the system
  // From accepting a connection to the end of its request headers.
  std::chrono::milliseconds headerTimeout{10000};
  // From accepting a connection to the last byte of its answer.
  std::chrono::milliseconds requestTimeout{30000};
  // Request line and headers together; a longer head is answered 431.
  size_t maxHeaderBytes = 1 << 20;
  // Connections served at once; further ones wait in the listen queue.
  size_t maxConnections = 256;
};

class LoopbackServer {
 public:
  // Answers one request. Runs on the server's thread, so it must not block.
  using Handler = std::function<ServerResponse(const ServerRequest&)>;

  // Listens on 127.0.0.1 and ::1 (the latter skipped when the host has no IPv6
  // loopback) with SO_REUSEADDR and starts serving. Throws support::Error
  // "listen tcp 127.0.0.1:8765: bind: address already in use" and the like when
  // a listener cannot be set up; nothing is left running then.
  LoopbackServer(LoopbackServerOptions options, Handler handler);
  // Shuts down with no grace if shutdown() was not called.
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The port listened on.
  int port() const;
  // Whether a listener on ::1 is open.
  bool listensOnIpv6() const;

  // Closes the listeners and connections still receiving their request at once,
  // lets answers being sent finish for at most grace, then closes everything.
  // Returns when the server thread has ended; later calls do nothing.
  void shutdown(std::chrono::milliseconds grace);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace velmora::net
