#pragma once
// The authenticated Graph client of one account: the request core's face (Do,
// Delete, the walks and batching), on which the operations of each family are
// built: graph/mail.h (messages, folders, automatic replies, delta), graph/calendar.h,
// graph/people.h (contacts) and graph/todo.h. The definitions behind it (slots,
// retries, JSON in and out) live in graph/request.h and graph/walk.h, which only
// the operations' own files include.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "graph/consumers.h"
#include "graph/records_batch.h"
#include "net/http.h"
#include "support/deadline.h"
#include "support/error.h"

namespace velmora::config {
struct Config;
}

namespace velmora::graph {

class Exchange;
struct deltaMessage;
struct WalkPlace;

// The longest wait between attempts that a throttled request sits through: a
// longer Retry-After ends the request at once with Graph's wait in its error, so
// that the caller decides, instead of a silent wait nothing can interrupt.
inline constexpr std::chrono::seconds kLongestRetryWait{180};

// Where Graph is. The root in force is the override when it gives a non-empty
// text (asked afresh on every request attempt: the entry hands down the lookup of
// GRAPH_API_URL), else the build's default root. Neither ends in "/".
struct Endpoint {
  std::string defaultRoot = "https://graph.microsoft.com/v1.0";
  std::function<std::string()> override;
  // How long one request attempt may take in all; unset, the client's 30-second
  // default. Only test builds set it.
  std::optional<std::chrono::milliseconds> attemptTimeout;
  // The longest throttling wait sat through; unset, kLongestRetryWait. Only test builds set it.
  std::optional<std::chrono::seconds> longestRetryWait{};
  // The most bytes of one decoded answer; unset, net's default. Only test builds set it.
  std::optional<std::size_t> answerLimit{};
  // The proxies and certificate authorities of every request.
  net::Network network{};
  // When every request must have ended; none unless a caller bounds its work,
  // as shell completion does.
  support::Deadline deadline{};
  // The form message and event bodies are asked for on every request ("text" or
  // "html", Graph's Prefer: outlook.body-content-type); empty asks nothing, so
  // Graph answers in the form each body is stored in.
  std::string bodyType{};
  // When set, the one listing walk of a run starts there and leaves there where
  // it stopped (graph/paging.h), so that a later run can go on from it.
  std::shared_ptr<WalkPlace> place{};

  // The root in force now.
  std::string root() const;
};

class Client {
 public:
  using Sleeper = std::function<void(std::chrono::seconds)>;
  using Headers = std::vector<std::pair<std::string, std::string>>;

  // A client that sends accessToken with every request to endpoint over the
  // shared pool, each attempt bounded by options.timeout.
  Client(std::string accessToken, Endpoint endpoint, net::ClientOptions options = defaultOptions());

  // 30 seconds per attempt, no proxy, compressed answers accepted, net's answer limit.
  static net::ClientOptions defaultOptions();

  // Replaces how the retry waits are slept (tests count them instead of waiting).
  void setSleeper(Sleeper sleeper) { sleep_ = std::move(sleeper); }

  // Sends method to path (a path below the root beginning with "/", or a
  // complete URL sent unchanged), with body as JSON unless kNoBody, the extra
  // headers after the standard ones, and decodes a successful answer into out
  // unless kNoResult. Makes at most three attempts, sleeping between them only
  // when Graph answers 429, and not when it asks for more than the longest
  // retry wait (the 429's error is thrown at once). Only a GET follows a
  // redirect to another origin (without Authorization); a change (POST, PATCH,
  // DELETE) fails instead, sending nothing there. A complete URL whose scheme,
  // host and port are not those of the root in force or of the default root is
  // refused before anything is sent: the access token goes to Graph alone. Throws support::Error with the
  // request core's messages ("http request: ...", "graph api error 404: ...",
  // "refusing to send credentials to ..."). Defined in graph/request.h, which
  // only the operations' files include.
  template <class Body, class Out>
  void Do(const std::string& method, const std::string& path, const Body& body, Out&& out,
          const Headers& extra = {}) const;

  // DELETE path with no body, not reading the answer.
  void Delete(const std::string& path) const;

  // Sends request to a pre-authorised URL outside Graph (an upload URL) as it
  // is: no Authorization header, no token in any form, only the User-Agent
  // added to its headers, and no redirect to another origin followed. The URL must be https,
  // or have the scheme of the root in force (a test double's http). Throws
  // support::Error ("refusing to upload to ...", "http request: ...").
  void SendOutsideGraph(net::Request& request, net::Transfer& transfer, net::Response& response) const;

  // Walks the collection at firstURL (see graph/paging.h), handing each page's
  // items to consume (every page, an empty one too, so that a consumer can count
  // them), at most limit items in all when limit is above zero. The
  // request core's errors, "decoding response: ..." and "pagination exceeded
  // 1000 pages" are thrown as they arise; a consumer keeps nothing of a failed
  // walk. Defined in graph/walk.h, which only the operations' files include.
  template <class T>
  void Walk(const std::string& firstURL, std::int64_t limit, const PageConsumer<T>& consume) const;
  // The same for a delta query (a delta path or a stored delta link), to its
  // last page, every request carrying the extra headers; returns the last
  // non-empty delta link a page carried.
  std::string WalkDelta(const std::string& firstURL, const PageConsumer<deltaMessage>& consume,
                        const Headers& extra = {}) const;

  // Batching (batch.cc).

  // Sends the requests through "/$batch" in chunks of 20 and returns the answers
  // in Graph's order; null for no requests. A failing chunk throws its error and
  // drops every answer, those of earlier chunks too. tally, when given, is told
  // after each answered chunk how many chunks have been answered and how many
  // there are in all. Reply is BatchResponse, or BatchOutcome for a caller that
  // only counts outcomes and so need not copy every answer's body. stop, when
  // given, is asked before every chunk after the first: once it says true, no
  // further chunk is sent and the answers so far are returned (fewer than the
  // requests). It is told how many requests were sent before.
  template <class Reply = BatchResponse>
  json::List<Reply> BatchExecute(const std::vector<BatchRequest>& requests, const BatchTally& tally = {},
                                 const std::function<bool(std::size_t sent)>& stop = {}) const;

 private:
  // The request core's attempts (graph/request.h) send with the client's token,
  // endpoint, connection pool and sleeper.
  friend class Exchange;

  std::string accessToken_;
  Endpoint endpoint_;
  net::HttpClient httpClient_;
  Sleeper sleep_;
};

// The client of the account that text names (ResolveAccount), speaking to
// endpoint; throws "not authenticated — run: velmora auth login" when its access
// token is empty.
Client NewForAccount(config::Config& config, const std::string& account, Endpoint endpoint);

}  // namespace velmora::graph
