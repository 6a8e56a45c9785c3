#pragma once
// The sandbox service: one HTTP server on 127.0.0.1 that answers as Microsoft
// Graph v1.0 under "/v1.0" and as the identity platform under
// "/<tenant>/oauth2/v2.0/", holding one seeded mailbox in memory.

#include <httplib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "sandbox/http.h"
#include "sandbox/identity.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace velmora::sandbox {

// The application (client) ID of the demo registration.
inline constexpr const char* kDemoClientId = "7d3c6f2e-5a1b-4c8d-9e0f-1a2b3c4d5e6f";
inline constexpr int kDefaultPort = 8770;

struct Options {
  int port = kDefaultPort;  // 0: a free port chosen by the system
  Seconds anchor = 0;       // the seeded mailbox's "now"; 0: the current time
  std::string clientId = kDemoClientId;
  Seconds tokenLifetime = 3600;
  // Called with one line per request (method, target, status); none when empty.
  std::function<void(const std::string&)> log;
};

class Service {
 public:
  explicit Service(Options options);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Listens on 127.0.0.1 and the port; throws std::runtime_error when it cannot.
  void start();
  // Stops serving; open requests finish first.
  void stop();
  // Blocks until the server has stopped.
  void wait();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT"
  std::string url() const;
  // The upload origin's port and "http://127.0.0.1:PORT": another listener, on a
  // port of its own (chosen by the system), where upload URLs lead.
  int uploadPort() const { return uploadPort_; }
  std::string uploadUrl() const;

  // Answers one request as the network would; the server calls it for every request.
  Response handle(const Request& request);

 private:
  Response graph(const Request& request);

  // Answers one request to the upload origin.
  Response upload(const Request& request, const std::string& sessionId);

  Options options_;
  httplib::Server server_;
  httplib::Server uploads_;  // the upload origin
  std::thread thread_;
  std::thread uploadThread_;
  int port_ = 0;
  int uploadPort_ = 0;
  int listening_ = -1;  // the listening socket, once made
  std::string base_;
  Seconds clockOffset_ = 0;  // the mailbox's clock runs from the anchor, at the real pace
  std::mutex mutex_;  // guards the mailbox and the identity platform
  Mailbox box_;
  Identity identity_;
  Router router_;
};

}  // namespace velmora::sandbox
