#pragma once
// HTTP(S) requests on libcurl over one process-wide connection pool that every
// client shares, so connections are reused across requests, pages and clients.

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/deadline.h"
#include "support/error.h"

namespace velmora::net {

struct Request {
  std::string method;  // "GET", "POST", "PATCH", "DELETE", ...
  std::string url;     // complete URL, sent as given
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // absent: the request has no body
  // When the request must have ended; none by default. The client's time-out is
  // cut to the time left, and a request begun after it fails at once.
  support::Deadline deadline{};
};

struct Response {
  long status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The first value of the header (name in any case), or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

struct ClientOptions {
  // Bound on one request: connection, headers and body together; less when the
  // request's deadline leaves less time.
  std::chrono::milliseconds timeout{30000};
  // Whether proxy settings from the environment apply.
  bool environmentProxy = true;
  // Whether to ask for and transparently decode compressed responses.
  bool acceptCompressed = true;
};

// A transport failure (no connection, name resolution, TLS, time-out, a
// connection closed mid-answer); the message is the library's own text.
class TransportError : public support::Error {
 public:
  using support::Error::Error;
  std::shared_ptr<const support::Error> clone() const override { return std::make_shared<TransportError>(*this); }
};

// Throws support::Error with the library's text when url cannot be the target of
// a request (no scheme, a malformed host or port, a character no URL may hold).
void checkURL(const std::string& url);

// Where a URL leads: its scheme and host lower-cased and its port, the
// scheme's default port when the URL names none.
struct Origin {
  std::string scheme;
  std::string host;
  std::string port;
  bool operator==(const Origin&) const = default;
};

// The origin of an absolute URL, or nullopt when url cannot be read as one.
std::optional<Origin> originOf(const std::string& url);

// One transfer handle, used for request after request (its settings are set
// afresh each time; the connection pool is shared anyway). One thread at a time.
class Transfer {
 public:
  Transfer();
  ~Transfer();
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  // From now on, a request in progress through this handle ends with a
  // TransportError soon after *flag turns true; nullptr stops watching.
  void abandonWhen(const std::atomic<bool>* flag) noexcept { abandon_ = flag; }

 private:
  friend class HttpClient;
  void* handle_;
  const std::atomic<bool>* abandon_ = nullptr;
};

class HttpClient {
 public:
  explicit HttpClient(ClientOptions options = {});
  // Sends one request and reads the whole answer; throws TransportError.
  // Safe to call from several threads at once.
  Response send(const Request& request) const;
  // The same through transfer, the answer replacing what into held; its body
  // keeps the room it had, so a buffer reused for many answers seldom grows.
  void send(const Request& request, Transfer& transfer, Response& into) const;

 private:
  ClientOptions options_;
};

}  // namespace velmora::net
