#include "graph/client.h"

#include <limits>
#include <semaphore>
#include <thread>

#include "config/config.h"
#include "graph/request.h"
#include "graph/url.h"
#include "support/duration.h"
#include "support/quote.h"
#include "support/text.h"

namespace velmora::graph {
namespace {

// The project's home page as the User-Agent names it: host and path, no scheme.
constexpr const char* kHomePage = "example.org/velmora";
constexpr std::size_t kErrorBodyLimit = 300;
constexpr std::chrono::seconds kDefaultRetryAfter{60};
constexpr int kAttempts = 3;

// Bounds the request attempts in flight in the whole process.
std::counting_semaphore<4> requestSlots{4};

class Slot {
 public:
  Slot() { requestSlots.acquire(); }
  ~Slot() { requestSlots.release(); }
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
};

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

bool isCompleteURL(const std::string& path) { return path.compare(0, 4, "http") == 0; }

// The scheme and authority of url as written: everything before its path, query or fragment.
std::string schemeAndAuthority(const std::string& url) {
  const auto separator = url.find("://");
  const auto start = separator == std::string::npos ? url.find(':') + 1 : separator + 3;
  return url.substr(0, url.find_first_of("/?#", start));
}

}  // namespace

std::string Endpoint::root() const {
  if (override) {
    std::string chosen = override();
    if (!chosen.empty()) return chosen;
  }
  return defaultRoot;
}

std::string userAgent() { return std::string("velmora-cli/1.0 (") + kHomePage + ")"; }

RateLimitError::RateLimitError(std::chrono::seconds retryAfter)
    : support::Error("rate limited, retry after " + support::formatSeconds(retryAfter)), retryAfter_(retryAfter) {}

const RateLimitError* isRateLimitError(const support::Error& error) noexcept { return error.find<RateLimitError>(); }

std::chrono::seconds retryAfterFrom(const std::optional<std::string>& header) {
  if (!header) return kDefaultRetryAfter;
  std::string_view text = *header;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  if (text.empty()) return kDefaultRetryAfter;
  // A number too large for 64 bits reads as the largest one: far past any wait sat through.
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t seconds = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return kDefaultRetryAfter;
    const int digit = c - '0';
    seconds = seconds > (kMax - digit) / 10 ? kMax : seconds * 10 + digit;
  }
  return std::chrono::seconds(negative ? -seconds : seconds);
}

Client::Client(std::string accessToken, Endpoint endpoint, net::ClientOptions options)
    : accessToken_(std::move(accessToken)),
      endpoint_(std::move(endpoint)),
      httpClient_(options),
      sleep_([](std::chrono::seconds wait) { std::this_thread::sleep_for(wait); }) {}

net::ClientOptions Client::defaultOptions() { return net::ClientOptions{.timeout = std::chrono::seconds(30)}; }

void Client::Delete(const std::string& path) const { Do("DELETE", path, kNoBody, kNoResult); }

void Client::send(const std::string& method, const std::string& path, const Encoder& encode, const Decoder& decode,
                  const Headers& extra) const {
  net::Transfer transfer;
  net::Response response;
  if (!exchange(method, path, encode, extra, transfer, response) || !decode) return;
  try {
    decode(response.body);
  } catch (const support::Error& e) {
    throw support::Error("decoding response: ", e);
  }
}

bool Client::exchange(const std::string& method, const std::string& path, const Encoder& encode,
                      const Headers& extra, net::Transfer& transfer, net::Response& response, int first) const {
  for (int attemptNumber = first;; ++attemptNumber) {
    try {
      return attempt(method, path, encode, extra, transfer, response);
    } catch (const support::Error& e) {
      if (isRateLimitError(e) == nullptr || attemptNumber >= kAttempts - 1) throw;
      waitAfter(e);
    }
  }
}

void Client::waitAfter(const support::Error& throttled) const {
  // The wait happens outside the slot, so other requests may proceed meanwhile.
  const RateLimitError* limited = isRateLimitError(throttled);
  if (limited == nullptr) return;
  if (limited->retryAfter() > endpoint_.longestRetryWait.value_or(kLongestRetryWait)) throw *limited;
  if (limited->retryAfter() > std::chrono::seconds::zero()) sleep_(limited->retryAfter());
}

void Client::requireGraphHost(const std::string& url) const {
  const std::optional<net::Origin> target = net::originOf(url);
  for (const std::string& root : {endpoint_.root(), endpoint_.defaultRoot}) {
    if (target && target == net::originOf(root)) return;
  }
  throw support::Error("refusing to send credentials to " + support::quote(schemeAndAuthority(url)) +
                       ": not the Graph API host");
}

bool Client::attempt(const std::string& method, const std::string& path, const Encoder& encode,
                     const Headers& extra, net::Transfer& transfer, net::Response& response) const {
  Slot slot;
  net::Request request;
  request.method = method;
  // Followed elsewhere, a change would be made (or a message sent) where Graph is not.
  request.crossOriginRedirects = method == "GET";
  const bool complete = isCompleteURL(path);
  request.url = complete ? path : endpoint_.root() + path;
  if (encode) {
    try {
      request.body = encode();
    } catch (const support::Error& e) {
      throw support::Error("encoding request body: ", e);
    }
  }
  try {
    net::checkURL(request.url);
  } catch (const support::Error& e) {
    throw support::Error("creating request: ", e);
  }
  // Links come from answers and from the user; the token must not follow one elsewhere.
  if (complete) requireGraphHost(request.url);
  request.headers = {
      {"Authorization", "Bearer " + accessToken_},
      {"Accept", "application/json"},
      {"User-Agent", userAgent()},
  };
  if (request.body) request.headers.emplace_back("Content-Type", "application/json");
  if (hasSearchParameter(request.url)) request.headers.emplace_back("ConsistencyLevel", "eventual");
  request.headers.insert(request.headers.end(), extra.begin(), extra.end());

  try {
    httpClient_.send(request, transfer, response);
  } catch (const net::TransportError& e) {
    throw support::Error("http request: ", e);
  }

  if (response.status == 429) throw RateLimitError(retryAfterFrom(response.header("Retry-After")));
  if (response.status < 400) return response.status != 204 && !blank(response.body);
  throw support::Error("graph api error " + std::to_string(response.status) + ": " +
                       support::truncate(response.body, kErrorBodyLimit));
}

Client NewForAccount(config::Config& config, const std::string& account, Endpoint endpoint) {
  const config::Account& resolved = config.ResolveAccount(account);
  if (resolved.AccessToken.empty()) throw support::Error("not authenticated \u2014 run: velmora auth login");
  if (support::holdsControlCharacter(resolved.AccessToken)) {
    throw support::Error("stored access token holds a control character \u2014 run: velmora auth login");
  }
  net::ClientOptions options = Client::defaultOptions();
  if (endpoint.attemptTimeout) options.timeout = *endpoint.attemptTimeout;
  if (endpoint.answerLimit) options.answerLimit = *endpoint.answerLimit;
  options.network = endpoint.network;
  return Client(resolved.AccessToken, std::move(endpoint), options);
}

}  // namespace velmora::graph
