#pragma once
// The request core behind Client: the definition of Do, its JSON reading and
// writing, and the throttling rule. Included only by the files of src/graph that
// implement operations, so that no command compiles the JSON reader.

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "graph/client.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/error.h"

namespace velmora::graph {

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

// Writes a request body; empty: the request has none.
using Encoder = std::function<std::string()>;

// One request and its attempts, the only way the core sends: at most three, a
// later one only after Graph answered 429 and the wait it asked for. Do and every
// walk send through it; a walk may make the first attempt early on another
// thread and go on with the rest where the answer is needed.
class Exchange {
 public:
  // method to path (a path below the root or a complete URL), with the body
  // that encode writes, the extra headers after the standard ones.
  Exchange(const Client& client, std::string method, std::string path, Encoder encode = {},
           Client::Headers extra = {});

  // Makes the next attempt alone through transfer, the answer left in response:
  // true when it succeeded with a body to decode. Throws RateLimitError when
  // Graph answers 429, else the core's errors ("http request: ...", "graph api
  // error 404: ...", "refusing to send credentials to ...").
  bool attempt(net::Transfer& transfer, net::Response& response);
  // Makes the attempts left, waiting as each throttled one asked; the last
  // throttled attempt's RateLimitError is thrown when none is left.
  bool complete(net::Transfer& transfer, net::Response& response);
  // Goes on after an attempt that failed with failure (made on another thread):
  // with the attempts left when Graph throttled it, else failure is rethrown.
  bool resume(const std::exception_ptr& failure, net::Transfer& transfer, net::Response& response);

  const std::string& path() const noexcept { return path_; }
  // From now on a successful answer's body goes to sink as it arrives (see
  // net::Request::sink), not into the response; nullptr reads it whole again.
  void streamInto(net::BodySink* sink) noexcept { sink_ = sink; }

 private:
  // Waits as a throttled attempt asked; throws it when no attempt is left.
  void waitAfter(const RateLimitError& throttled) const;
  // Throws the refusal unless url (a complete URL) names the Graph host.
  void requireGraphHost(const std::string& url) const;

  const Client& client_;
  std::string method_;
  std::string path_;
  Encoder encode_;
  Client::Headers extra_;
  net::BodySink* sink_ = nullptr;
  int made_ = 0;  // attempts made
};

// Runs decode, the reading of a successful answer, its failures wrapped as
// "decoding response: ...".
template <class Decode>
void decodingResponse(Decode&& decode) {
  try {
    decode();
  } catch (const support::Error& e) {
    throw support::Error("decoding response: ", e);
  }
}

template <class Body, class Out>
void Client::Do(const std::string& method, const std::string& path, const Body& body, Out&& out,
                const Headers& extra) const {
  Encoder encode;
  if constexpr (!std::is_same_v<Body, NoBody>) encode = [&body] { return json::toJson(body); };
  net::Transfer transfer;
  net::Response response;
  const bool answered = Exchange(*this, method, path, std::move(encode), extra).complete(transfer, response);
  if constexpr (!std::is_same_v<std::remove_cvref_t<Out>, NoResult>) {
    if (answered) decodingResponse([&] { json::decodeTaking(response.body, out); });
  }
}

}  // namespace velmora::graph
