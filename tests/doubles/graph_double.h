#pragma once
// A stand-in for Microsoft Graph on 127.0.0.1: programmable answers under the
// "/v1.0" root, paged collections with absolute next links, delta pages,
// "/$batch" with one outcome per inner request, throttling, slow answers,
// dropped and reset connections, and faults laid over the answers from a given
// request on. Like Graph it answers 411 to a POST, PUT or PATCH
// without Content-Length (or chunked transfer). Every request is recorded (TestServer).

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "doubles/server.h"

namespace velmora::doubles {

// One answer of the double.
struct Answer {
  Answer() = default;
  Answer(int status, std::string body) : status(status), body(std::move(body)) {}

  // Copies of this answer with one more header, a wait before it is sent, another
  // media type, a connection that closes after half the body, or one that is
  // reset (RST) after half the body (without a body, at once, instead of any answer).
  Answer withHeader(const std::string& name, const std::string& value) const;
  Answer delayed(std::chrono::milliseconds wait) const;
  Answer as(const std::string& mediaType) const;
  Answer droppedMidBody() const;
  Answer resetMidBody() const;
  // A copy whose body is sent again and again, in chunks, until the client goes.
  Answer repeatedWithoutEnd() const;

  int status = 200;
  std::string body;  // sent as given
  std::vector<std::pair<std::string, std::string>> headers;
  std::chrono::milliseconds delay{0};  // waited before answering
  bool dropMidBody = false;            // announces the whole body, sends half, closes the connection
  bool reset = false;                  // as dropMidBody, but the connection is reset
  bool endless = false;                // the body sent in chunks without end
  std::string contentType = "application/json";
};

// A 429 answer; an absent retryAfter sends no Retry-After header.
Answer throttled(std::optional<std::string> retryAfter);
// Graph's error object for the status: {"error":{"code":...,"message":...}}.
Answer graphError(int status, const std::string& code, const std::string& message);

// One page of a delta query: its entries (JSON objects) and, when not empty, its
// delta link; a link beginning with "/" is sent with root() in front.
struct DeltaPage {
  std::vector<std::string> entries;
  std::string deltaLink;
};

// One request inside a "/$batch" call as the double received it.
struct BatchItem {
  std::string id;
  std::string method;
  std::string url;
  std::string body;  // compact JSON, "" when the request had none
};

class GraphDouble : public TestServer {
 public:
  using Responder = std::function<Answer(const httplib::Request&)>;

  GraphDouble();
  // The same over HTTPS with the certificate.
  explicit GraphDouble(const Certificate& certificate);
  // Stops serving before this object's members go: a request still in flight
  // (one the program gave up on) must not run its handler on a half-destroyed double.
  ~GraphDouble() override { stop(); }

  // The Graph root to hand over as GRAPH_API_URL: url() + "/v1.0".
  std::string root() const;

  // Requests for method and a path below the root that matches pattern get answer.
  void answer(const std::string& method, const std::string& pattern, Answer answer);
  void answer(const std::string& method, const std::string& pattern, Responder responder);

  // GET pattern serves items (JSON objects) in pages of the request's "$top" (10
  // when absent), each but the last with an absolute "@odata.nextLink" that
  // keeps the first request's query and adds "$skip".
  void collection(const std::string& pattern, std::vector<std::string> items);

  // GET pattern serves the pages in turn, linked by absolute next links
  // ("$skiptoken"); a page's delta link is sent as "@odata.deltaLink".
  void delta(const std::string& pattern, std::vector<DeltaPage> pages);

  // POST "/$batch" answers each inner request with outcome(item), in the order received.
  void batch(std::function<Answer(const BatchItem&)> outcome);

  // The next requests to any route of the double take these answers in turn
  // before their route is asked; nullopt lets the route answer that one.
  void queue(std::vector<std::optional<Answer>> answers);

  // Counting from the next request (1), request number n and every later one
  // are answered with fault(the answer they would have had); earlier ones as usual.
  void faultFrom(std::size_t n, std::function<Answer(Answer)> fault);


  // How many TCP connections have carried requests so far.
  std::size_t connections() const;

 private:
  void setUp();
  void route(const std::string& method, const std::string& pattern, Responder responder);
  void reply(const httplib::Request& request, httplib::Response& response, const Responder& responder);

  mutable std::mutex mutex_;
  std::deque<std::optional<Answer>> queued_;
  std::size_t faultAt_ = 0;  // 0: no fault
  std::size_t seen_ = 0;     // requests since faultFrom
  std::function<Answer(Answer)> fault_;
  std::set<int> ports_;
};

}  // namespace velmora::doubles
