#pragma once
// HTTP(S) requests on libcurl over one process-wide connection pool that every
// client shares, so connections are reused across requests, pages and clients.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/deadline.h"
#include "support/error.h"

namespace velmora::net {

// Takes the body of a successful (2xx) answer piece by piece as it arrives, in
// place of Response::body, so that a large body is never held; an answer of
// any other status is read into Response::body as usual.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // Takes the next piece; false ends the transfer with a TransportError whose
  // text ends with failure().
  virtual bool take(std::string_view piece) = 0;
  virtual std::string failure() const = 0;
};

struct Request {
  std::string method;  // "GET", "POST", "PATCH", "DELETE", ...
  std::string url;     // complete URL, sent as given
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;  // absent: the request has no body
  // Whether a redirect to another origin (scheme, host or port) is followed, the
  // Authorization header then left behind. When not, such a redirect ends the
  // request with a TransportError naming the origin, and nothing is sent there;
  // redirects within the origin are followed either way.
  bool crossOriginRedirects = false;
  // When the request must have ended; none by default. The client's time-out is
  // cut to the time left, and a request begun after it fails at once.
  support::Deadline deadline{};
  // Where a successful answer's body goes instead of Response::body; none by
  // default. The answer limit does not apply to what it takes, and without a
  // deadline the client's time-out bounds how long the transfer may stall (no
  // byte for that long), not how long it may take in all.
  BodySink* sink = nullptr;
};

struct Response {
  long status = 0;
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The first value of the header (name in any case), or nullopt.
  std::optional<std::string> header(const std::string& name) const;
};

// How requests reach their hosts: the proxies and certificate authorities that
// the user's environment names (see networkFrom), read once by the entry.
// Nothing is read from the environment below it: empty means none.
struct Network {
  std::string httpProxy{};   // for http:// URLs
  std::string httpsProxy{};  // for https:// URLs
  std::string allProxy{};    // for a URL whose scheme has no proxy of its own
  // Hosts reached without a proxy: names, domains (a name matches its
  // subdomains), addresses and networks, separated by commas; "*" for all.
  std::string noProxy{};
  std::string caFile{};  // certificate authorities trusted instead of the system's bundle
  std::string caDir{};   // a directory of hashed certificate authorities, trusted besides
};

// The network settings as the usual variables give them, looked up by name
// (an unset or empty variable reads as ""): http_proxy or HTTP_PROXY,
// https_proxy or HTTPS_PROXY, all_proxy or ALL_PROXY, no_proxy or NO_PROXY
// (lower case first); CURL_CA_BUNDLE as the bundle, else SSL_CERT_FILE as the
// bundle and SSL_CERT_DIR as the directory.
Network networkFrom(const std::function<std::string(const char* name)>& lookup);

// The most bytes of one answer's body, counted as they are decoded: 256 MiB,
// room for the largest attachment (150 MB) in base64 inside its JSON.
inline constexpr std::size_t kDefaultAnswerLimit = std::size_t{256} << 20;

struct ClientOptions {
  // Bound on one request: connection, headers and body together; less when the
  // request's deadline leaves less time.
  std::chrono::milliseconds timeout{30000};
  Network network{};
  // Whether to ask for and transparently decode compressed responses.
  bool acceptCompressed = true;
  // An answer whose decoded body grows past this ends the request with a
  // TransportError, its memory given back.
  std::size_t answerLimit = kDefaultAnswerLimit;
};

// A transport failure (no connection, name resolution, TLS, time-out, a
// connection closed mid-answer: the library's own text), or a request or answer
// refused here: a header holding a control character, a redirect to another
// origin, an answer past the limit.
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
  // Safe to call from several threads at once. A header name or value holding a
  // control character (other than a tab in a value) is refused before anything is sent.
  Response send(const Request& request) const;
  // The same through transfer, the answer replacing what into held; its body
  // keeps the room it had, so a buffer reused for many answers seldom grows.
  void send(const Request& request, Transfer& transfer, Response& into) const;

 private:
  ClientOptions options_;
};

}  // namespace velmora::net
