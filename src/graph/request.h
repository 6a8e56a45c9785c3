#pragma once
// The request core behind Client: the definition of Do, its JSON reading and
// writing, and the throttling rule. Included only by the files of src/graph that
// implement operations, so that no command compiles the JSON reader.

#include <chrono>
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

template <class Body, class Out>
void Client::Do(const std::string& method, const std::string& path, const Body& body, Out&& out,
                const Headers& extra) const {
  Encoder encode;
  if constexpr (!std::is_same_v<Body, NoBody>) encode = [&body] { return json::toJson(body); };
  Decoder decode;
  if constexpr (!std::is_same_v<std::remove_cvref_t<Out>, NoResult>) {
    decode = [&out](std::string& text) { json::decodeTaking(text, out); };
  }
  send(method, path, encode, decode, extra);
}

}  // namespace velmora::graph
