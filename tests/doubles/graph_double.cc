#include "doubles/graph_double.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <thread>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"

namespace velmora::doubles {
namespace {

constexpr const char* kRoot = "/v1.0";
constexpr const char* kLengthRequired =
    "<h2>Length Required</h2><p>HTTP Error 411. The request must be chunked or have a content length.</p>";

// The request's query without the named parameter (raw, still encoded).
std::string queryWithout(const httplib::Request& request, const std::string& encodedName) {
  const auto mark = request.target.find('?');
  if (mark == std::string::npos) return "";
  std::string kept;
  std::string_view rest = std::string_view(request.target).substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    // Names are compared as they stand in the target, without decoding, so the caller passes the
    // encoded spelling.
    if (pair.substr(0, pair.find('=')) == encodedName) continue;
    if (!kept.empty()) kept += '&';
    kept += pair;
  }
  return kept;
}

long numberParam(const httplib::Request& request, const std::string& name, long fallback) {
  if (!request.has_param(name)) return fallback;
  try {
    // stol throws on text without a leading number and on overflow; both give the fallback. It
    // stops at the first non-digit, so "12x" reads as 12.
    return std::stol(request.get_param_value(name));
  } catch (const std::exception&) {
    return fallback;
  }
}

std::string joinItems(const std::vector<std::string>& items, std::size_t first, std::size_t last) {
  std::string out = "[";
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += ',';
    out += items[i];
  }
  return out + "]";
}

// Resets the double's connection (on localPort) from the client's peerPort: the
// server does not hand out its sockets, so it is found among the process's
// descriptors. Connecting a TCP socket to AF_UNSPEC disconnects it, which sends
// RST on an established connection (Linux); the server's next write then fails.
void resetConnection(int localPort, int peerPort) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    // "." and ".." turn into 0 through atoi and are skipped here along with the standard streams.
    // The descriptor of the directory being read is left out as well.
    if (fd <= 2 || fd == dirfd(fds)) continue;
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    // getsockname has overwritten size with the length of the address it stored, so it is set anew
    // for the peer.
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    // Both ports must match: the local one alone is shared by all connections to the server. Ports
    // arrive in network byte order, hence ntohs.
    if (ntohs(local.sin_port) != localPort || ntohs(peer.sin_port) != peerPort) continue;
    sockaddr unspecified{};
    unspecified.sa_family = AF_UNSPEC;
    connect(fd, &unspecified, sizeof unspecified);
  }
  closedir(fds);
}

}  // namespace

Answer Answer::withHeader(const std::string& name, const std::string& value) const {
  // Like the other modifiers, this works on a copy, so one base answer can be reused and calls can
  // be chained.
  Answer a = *this;
  a.headers.emplace_back(name, value);
  return a;
}

Answer Answer::delayed(std::chrono::milliseconds wait) const {
  Answer a = *this;
  a.delay = wait;
  return a;
}

Answer Answer::as(const std::string& mediaType) const {
  Answer a = *this;
  a.contentType = mediaType;
  return a;
}

Answer Answer::droppedMidBody() const {
  Answer a = *this;
  a.dropMidBody = true;
  return a;
}

Answer Answer::resetMidBody() const {
  Answer a = *this;
  a.reset = true;
  return a;
}

Answer Answer::repeatedWithoutEnd() const {
  Answer a = *this;
  a.endless = true;
  return a;
}

Answer throttled(std::optional<std::string> retryAfter) {
  Answer a = graphError(429, "TooManyRequests", "Too many requests");
  // Without a value the answer has no Retry-After header at all, which lets a test exercise the
  // client's own waiting time.
  return retryAfter ? a.withHeader("Retry-After", *retryAfter) : a;
}

Answer graphError(int status, const std::string& code, const std::string& message) {
  json::Object inner{{"code", code}, {"message", message}};
  return Answer(status, json::toJson(json::Object{{"error", inner}}));
}

GraphDouble::GraphDouble() { setUp(); }

GraphDouble::GraphDouble(const Certificate& certificate) : TestServer(certificate) { setUp(); }

void GraphDouble::setUp() {
  // Graph keeps a connection open for many requests; an idle pooled connection
  // of the test process goes after a second so that stopping stays quick.
  server().set_keep_alive_max_count(100000);
  server().set_keep_alive_timeout(1);
  // Graph answers 411 to a POST, PUT or PATCH that announces no length, before
  // any route sees it; a body-less POST must say Content-Length: 0.
  server().set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const bool carriesContent = req.method == "POST" || req.method == "PUT" || req.method == "PATCH";
    if (!carriesContent || req.has_header("Content-Length") || req.has_header("Transfer-Encoding")) {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = 411;
    res.set_content(kLengthRequired, "text/html");
    return httplib::Server::HandlerResponse::Handled;
  });
}

std::string GraphDouble::root() const { return url() + kRoot; }

void GraphDouble::answer(const std::string& method, const std::string& pattern, Answer answer) {
  route(method, pattern, [answer](const httplib::Request&) { return answer; });
}

void GraphDouble::answer(const std::string& method, const std::string& pattern, Responder responder) {
  route(method, pattern, std::move(responder));
}

void GraphDouble::collection(const std::string& pattern, std::vector<std::string> items) {
  route("GET", pattern, [this, items = std::move(items)](const httplib::Request& request) {
    // $top is raised to at least 1, so that each page moves forward and following the links comes
    // to an end.
    const auto size = static_cast<std::size_t>(std::max(1L, numberParam(request, "$top", 10)));
    // A $skip past the end is cut to the item count and gives an empty page without a link.
    const auto skip = std::min(items.size(), static_cast<std::size_t>(std::max(0L, numberParam(request, "$skip", 0))));
    const auto end = std::min(items.size(), skip + size);
    std::string body = "{\"@odata.context\":\"" + root() + "/$metadata#messages\",\"value\":" +
                       joinItems(items, skip, end);
    // With 25 items and no $top the pages cover 0-9, 10-19 and 20-24. The first two link to
    // %24skip=10 and %24skip=20; the last has no link.
    if (end < items.size()) {
      // The other parameters are carried over, so a $top or filter given on the first request
      // holds for the following pages. The old skip is taken out first, or the link would name it
      // twice.
      std::string query = queryWithout(request, "%24skip");
      if (!query.empty()) query += '&';
      query += "%24skip=" + std::to_string(end);
      std::string next;
      json::Writer(next).write(url() + request.path + "?" + query);
      body += ",\"@odata.nextLink\":" + next;
    }
    return Answer(200, body + "}");
  });
}

void GraphDouble::delta(const std::string& pattern, std::vector<DeltaPage> pages) {
  route("GET", pattern, [this, pages = std::move(pages)](const httplib::Request& request) {
    // The token is simply the page's index. A request without one, or with one that is no number,
    // starts at page 0.
    const auto index = static_cast<std::size_t>(std::max(0L, numberParam(request, "$skiptoken", 0)));
    if (index >= pages.size()) return graphError(400, "SyncStateNotFound", "unknown skip token");
    const DeltaPage& page = pages[index];
    std::string body = "{\"value\":" + joinItems(page.entries, 0, page.entries.size());
    if (index + 1 < pages.size()) {
      std::string next;
      json::Writer(next).write(url() + request.path + "?%24skiptoken=" + std::to_string(index + 1));
      body += ",\"@odata.nextLink\":" + next;
    }
    if (!page.deltaLink.empty()) {
      std::string link;
      // A link starting with "/" is taken relative to root(), since the test may not know the
      // server's address when it builds the pages; other links are sent as given.
      json::Writer(link).write(page.deltaLink.starts_with("/") ? root() + page.deltaLink : page.deltaLink);
      body += ",\"@odata.deltaLink\":" + link;
    }
    return Answer(200, body + "}");
  });
}

void GraphDouble::batch(std::function<Answer(const BatchItem&)> outcome) {
  // The dollar sign is escaped because the pattern is a regular expression, where a bare one would
  // mean the end of the text. The whole batch is one request to reply(), so a queued answer or a
  // fault replaces the outer answer, not a single part.
  route("POST", "/\\$batch", [outcome = std::move(outcome)](const httplib::Request& request) {
    json::Value call;
    try {
      json::decode(request.body, call);
    } catch (const std::exception& e) {
      return graphError(400, "BadRequest", e.what());
    }
    json::Array responses;
    // A call without a "requests" array is answered with 200 and an empty list of responses.
    if (call.is<json::Object>() && call.as<json::Object>().count("requests") &&
        call.as<json::Object>().at("requests").is<json::Array>()) {
      for (const auto& item : call.as<json::Object>().at("requests").as<json::Array>()) {
        if (!item.is<json::Object>()) continue;
        const auto& fields = item.as<json::Object>();
        auto text = [&](const char* key) {
          const auto it = fields.find(key);
          // A missing field and one that is not a string both read as "", so outcome is still
          // called for such an item.
          return it != fields.end() && it->second.is<std::string>() ? it->second.as<std::string>() : std::string();
        };
        BatchItem inner{text("id"), text("method"), text("url"), ""};
        if (const auto it = fields.find("body"); it != fields.end() && !it->second.isNull()) {
          inner.body = json::toJson(it->second);
        }
        // Just the status and body of this answer are used; headers, delay, drop and reset have no
        // effect inside a batch. The outer status stays 200 even when parts fail.
        const Answer a = outcome(inner);
        json::Object response{{"id", inner.id}, {"status", a.status}};
        if (!a.body.empty()) response["body"] = json::Raw{a.body};
        responses.emplace_back(std::move(response));
      }
    }
    return Answer(200, json::toJson(json::Object{{"responses", responses}}));
  });
}

void GraphDouble::queue(std::vector<std::optional<Answer>> answers) {
  std::lock_guard lock(mutex_);
  // An empty entry uses up one request but leaves the answer to the route's responder. Queueing
  // {nullopt, throttled()} lets the first request through and throttles the second, whichever
  // routes they reach.
  for (auto& a : answers) queued_.push_back(std::move(a));
}

void GraphDouble::faultFrom(std::size_t n, std::function<Answer(Answer)> fault) {
  std::lock_guard lock(mutex_);
  faultAt_ = n;
  // Counting starts again with each call, so n refers to requests after this one. With n = 3 the
  // next two are answered as usual, and the third and all later ones go through fault; n = 0 turns
  // it off.
  seen_ = 0;
  fault_ = std::move(fault);
}

std::size_t GraphDouble::connections() const {
  std::lock_guard lock(mutex_);
  // Requests sharing a kept-alive connection come from the same remote port, so ports serve to
  // tell connections apart.
  return ports_.size();
}

void GraphDouble::route(const std::string& method, const std::string& pattern, Responder responder) {
  on(method, kRoot + pattern, [this, responder = std::move(responder)](const httplib::Request& req, httplib::Response& res) {
    reply(req, res, responder);
  });
}

void GraphDouble::reply(const httplib::Request& request, httplib::Response& response, const Responder& responder) {
  std::optional<Answer> queued;
  std::function<Answer(Answer)> fault;
  {
    std::lock_guard lock(mutex_);
    ports_.insert(request.remote_port);
    if (!queued_.empty()) {
      queued = std::move(queued_.front());
      queued_.pop_front();
    }
    if (faultAt_ > 0 && ++seen_ >= faultAt_) fault = fault_;
  }
  Answer a = queued ? *queued : responder(request);
  if (fault) a = fault(std::move(a));
  if (a.delay.count() > 0) std::this_thread::sleep_for(a.delay);
  response.status = a.status;
  for (const auto& [name, value] : a.headers) response.set_header(name, value);
  if (a.reset) {
    const int local = port();
    const int peer = request.remote_port;
    if (a.body.empty()) {
      resetConnection(local, peer);
      return;
    }
    const std::string body = a.body;
    response.set_content_provider(body.size(), a.contentType,
                                  [body, local, peer](size_t offset, size_t, httplib::DataSink& sink) {
                                    if (offset == 0) sink.write(body.data(), body.size() / 2);
                                    resetConnection(local, peer);
                                    return false;
                                  });
  } else if (a.endless) {
    const std::string body = a.body;
    response.set_chunked_content_provider(a.contentType, [body](size_t, httplib::DataSink& sink) {
      return sink.write(body.data(), body.size());
    });
  } else if (a.dropMidBody) {
    const std::string body = a.body;
    response.set_content_provider(body.size(), a.contentType, [body](size_t offset, size_t, httplib::DataSink& sink) {
      if (offset > 0) return false;
      sink.write(body.data(), body.size() / 2);
      return true;
    });
  } else if (!a.body.empty()) {
    response.set_content(a.body, a.contentType);
  }
}

}  // namespace velmora::doubles
