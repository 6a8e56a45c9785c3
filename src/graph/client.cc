#include "graph/client.h"

#include <strings.h>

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

// Holds one request slot for its lifetime and gives it back on exceptions too. A copy would
// release a slot it had never acquired, hence no copying.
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

// Paths below the root begin with "/", so the first four letters are enough to tell the two forms
// apart.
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

void Client::SendOutsideGraph(net::Request& request, net::Transfer& transfer, net::Response& response) const {
  const std::optional<net::Origin> target = net::originOf(request.url);
  const std::optional<net::Origin> root = net::originOf(endpoint_.root());
  if (!target || (target->scheme != "https" && (!root || target->scheme != root->scheme))) {
    throw support::Error("refusing to upload to " + support::quote(schemeAndAuthority(request.url)) +
                         ": not an https URL");
  }
  for (const auto& header : request.headers) {
    if (strcasecmp(header.first.c_str(), "Authorization") == 0) {
      throw support::Error("refusing to send credentials outside Graph");
    }
  }
  request.headers.emplace_back("User-Agent", userAgent());
  request.crossOriginRedirects = false;
  request.deadline = endpoint_.deadline;
  Slot slot;
  try {
    httpClient_.send(request, transfer, response);
  } catch (const net::TransportError& e) {
    throw support::Error("http request: ", e);
  }
}

Exchange::Exchange(const Client& client, std::string method, std::string path, Encoder encode,
                   Client::Headers extra)
    : client_(client),
      method_(std::move(method)),
      path_(std::move(path)),
      encode_(std::move(encode)),
      extra_(std::move(extra)) {}

bool Exchange::complete(net::Transfer& transfer, net::Response& response) {
  for (;;) {
    try {
      return attempt(transfer, response);
    } catch (const RateLimitError& throttled) {
      waitAfter(throttled);
    }
  }
}

bool Exchange::resume(const std::exception_ptr& failure, net::Transfer& transfer, net::Response& response) {
  try {
    std::rethrow_exception(failure);
  } catch (const RateLimitError& throttled) {
    waitAfter(throttled);
  }
  return complete(transfer, response);
}

void Exchange::waitAfter(const RateLimitError& throttled) const {
  if (made_ >= kAttempts) throw throttled;
  if (throttled.retryAfter() > client_.endpoint_.longestRetryWait.value_or(kLongestRetryWait)) throw throttled;
  // The wait happens outside the slot, so other requests may proceed meanwhile.
  if (throttled.retryAfter() > std::chrono::seconds::zero()) client_.sleep_(throttled.retryAfter());
}

void Exchange::requireGraphHost(const std::string& url) const {
  const std::optional<net::Origin> target = net::originOf(url);
  for (const std::string& root : {client_.endpoint_.root(), client_.endpoint_.defaultRoot}) {
    if (target && target == net::originOf(root)) return;
  }
  throw support::Error("refusing to send credentials to " + support::quote(schemeAndAuthority(url)) +
                       ": not the Graph API host");
}

bool Exchange::attempt(net::Transfer& transfer, net::Response& response) {
  ++made_;
  Slot slot;
  net::Request request;
  request.method = method_;
  request.deadline = client_.endpoint_.deadline;
  request.sink = sink_;
  // Followed elsewhere, a change would be made (or a message sent) where Graph is not.
  request.crossOriginRedirects = method_ == "GET";
  const bool complete = isCompleteURL(path_);
  request.url = complete ? path_ : client_.endpoint_.root() + path_;
  if (encode_) {
    try {
      request.body = encode_();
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
      {"Authorization", "Bearer " + client_.accessToken_},
      {"Accept", "application/json"},
      {"User-Agent", userAgent()},
  };
  if (request.body) request.headers.emplace_back("Content-Type", "application/json");
  if (hasSearchParameter(request.url)) request.headers.emplace_back("ConsistencyLevel", "eventual");
  if (!client_.endpoint_.bodyType.empty())
    request.headers.emplace_back("Prefer", "outlook.body-content-type=\"" + client_.endpoint_.bodyType + "\"");
  request.headers.insert(request.headers.end(), extra_.begin(), extra_.end());

  try {
    client_.httpClient_.send(request, transfer, response);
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
