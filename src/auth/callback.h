#pragma once
// The loopback callback server of a sign-in: it receives the browser's
// redirect with the authorization code and hands the outcome to the waiting
// sign-in through two one-slot queues.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "auth/endpoints.h"
#include "auth/settings.h"
#include "net/loopback_server.h"
#include "support/error.h"

namespace velmora::auth {

// A one-slot queue for the code and one for an error. Putting never blocks: a
// value offered to a full slot is dropped.
class CallbackQueues {
 public:
  // Queues the code; false when a code was queued already.
  bool putCode(std::string code);
  // Queues the error; false when an error was queued already.
  bool putError(const support::Error& error);
  // The first value to arrive on either queue: the code is returned, the error
  // thrown. Throws "timed out waiting for authorization" when nothing arrives in time.
  std::string take(std::chrono::milliseconds wait);

 private:
  enum class First { kNone, kCode, kError };
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::optional<std::string> code_;
  std::optional<support::Error> error_;
  First first_ = First::kNone;
};

// The answer to one request of the callback server. On the callback path (any
// method) it checks state, error and code in this order, answers 400 with a
// plain-text reason or the success page, and queues the outcome; any other path
// gets 404 "404 page not found".
net::ServerResponse handleCallback(const net::ServerRequest& request, const std::string& expectedState,
                                   CallbackQueues& queues);

// Fills response with the success page: status 200, a self-contained HTML document.
void writeCallbackPage(net::ServerResponse& response);

struct CallbackServerOptions {
  int port = kCallbackPort;
  std::chrono::milliseconds wait{std::chrono::minutes(5)};
  std::chrono::milliseconds headerTimeout{std::chrono::seconds(10)};
  std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
  std::chrono::milliseconds shutdownGrace{std::chrono::seconds(5)};
};

// The callback server of one sign-in. It listens from construction on, so the
// browser, opened afterwards, always finds it.
class CallbackServer {
 public:
  // Listens on the loopback addresses of options.port; throws "callback
  // server: %w" at once when it cannot.
  CallbackServer(std::string expectedState, const CallbackServerOptions& options);
  ~CallbackServer();
  CallbackServer(const CallbackServer&) = delete;
  CallbackServer& operator=(const CallbackServer&) = delete;

  // Waits for a code, an error or the end of the wait, then shuts the server
  // down. Returns the code; throws the queued error or "timed out waiting for
  // authorization".
  std::string wait();

 private:
  std::string expectedState_;
  CallbackServerOptions options_;
  CallbackQueues queues_;  // before server_: the server's thread puts into it until it ends
  std::unique_ptr<net::LoopbackServer> server_;
};

// The options of a sign-in's callback server: port 8765 and the wait of the settings.
CallbackServerOptions callbackServerOptions(const Settings& settings);

// Serves the callback until a code, an error or the end of the wait (see CallbackServer).
std::string waitForCallback(const std::string& expectedState, const CallbackServerOptions& options);

}  // namespace velmora::auth
