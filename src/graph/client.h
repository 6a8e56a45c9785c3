#pragma once
// The authenticated Graph client of one account and its request core: every
// Graph operation is a method of Client that builds a path and calls Do, which
// takes a request slot, sends, retries throttled requests and decodes the answer.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "config/config.h"
#include "graph/messages.h"
#include "graph/records_batch.h"
#include "graph/records_mail.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "net/http.h"
#include "support/error.h"

namespace velmora::graph {

// The Graph root used when GRAPH_API_URL is unset or empty; no trailing slash.
// The entry sets it from the build value before any request.
void setDefaultBaseURL(std::string url);
// GRAPH_API_URL when set and not empty, else the default root; read afresh on every call.
std::string getBaseURL();

// The User-Agent of every Graph request: "velmora-cli/1.0 (<home page>)".
std::string userAgent();

// Graph answered 429: retryAfter is how long it asked to wait before the next attempt.
// Message: "rate limited, retry after 1m0s".
class RateLimitError : public support::Error {
 public:
  explicit RateLimitError(std::chrono::seconds retryAfter);
  std::chrono::seconds retryAfter() const noexcept { return retryAfter_; }
  std::shared_ptr<const support::Error> clone() const override { return std::make_shared<RateLimitError>(*this); }

 private:
  std::chrono::seconds retryAfter_;
};

// The RateLimitError that error is or wraps, or nullptr.
const RateLimitError* isRateLimitError(const support::Error& error) noexcept;

// The wait a 429 answer asks for: a whole decimal number of seconds (optional
// sign), or 60 seconds when the value is absent, empty or anything else.
std::chrono::seconds retryAfterFrom(const std::optional<std::string>& header);

// Tags for Do: send no body; do not read the answer.
struct NoBody {};
struct NoResult {};
inline constexpr NoBody kNoBody{};
inline constexpr NoResult kNoResult{};

class Client {
 public:
  using Sleeper = std::function<void(std::chrono::seconds)>;

  // A client that sends accessToken with every request over the shared pool,
  // each attempt bounded by options.timeout.
  explicit Client(std::string accessToken, net::ClientOptions options = defaultOptions());

  // 30 seconds per attempt, no proxy from the environment, compressed answers accepted.
  static net::ClientOptions defaultOptions();

  // Replaces how the retry waits are slept (tests count them instead of waiting).
  void setSleeper(Sleeper sleeper) { sleep_ = std::move(sleeper); }

  // Sends method to path (a path below the base URL beginning with "/", or a
  // complete URL sent unchanged), with body as JSON unless kNoBody, and decodes a
  // successful answer into out unless kNoResult. Makes at most three attempts,
  // sleeping between them only when Graph answers 429. Throws support::Error with
  // the request core's messages ("http request: ...", "graph api error 404: ...").
  template <class Body, class Out>
  void Do(const std::string& method, const std::string& path, const Body& body, Out&& out) const {
    Encoder encode;
    if constexpr (!std::is_same_v<Body, NoBody>) encode = [&body] { return json::toJson(body); };
    Decoder decode;
    if constexpr (!std::is_same_v<std::remove_cvref_t<Out>, NoResult>) {
      decode = [&out](std::string_view text) { json::decode(text, out); };
    }
    send(method, path, encode, decode);
  }

  // DELETE path with no body, not reading the answer.
  void Delete(const std::string& path) const;

  // Messages (messages.cc).

  // The messages of the mailbox, or of folder when not empty, newest first unless
  // searching; at most limit when limit is above zero. Throws "--search cannot be
  // combined with filter flags" before any request when both are given.
  json::List<Message> ListMessages(const std::string& folder, const std::string& search, int limit,
                                   const MessageFilter& filter) const;
  // One message with its body.
  Message GetMessage(const std::string& id) const;

  // Batching (batch.cc).

  // Sends the requests through "/$batch" in chunks of 20 and returns the answers
  // in Graph's order; null for no requests. A failing chunk throws its error and
  // drops every answer, those of earlier chunks too.
  json::List<BatchResponse> BatchExecute(const std::vector<BatchRequest>& requests) const;

 private:
  using Encoder = std::function<std::string()>;            // empty: no body
  using Decoder = std::function<void(std::string_view)>;  // empty: no result

  void send(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode) const;
  void doOnce(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode) const;

  std::string accessToken_;
  net::HttpClient httpClient_;
  Sleeper sleep_;
};

// A client for accessToken with the default options.
Client newClient(std::string accessToken);

// The client of the account that text names (ResolveAccount); throws
// "not authenticated — run: velmora auth login" when its access token is empty.
Client NewForAccount(config::Config& config, const std::string& account);

}  // namespace velmora::graph
