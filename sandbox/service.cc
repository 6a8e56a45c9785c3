#include "sandbox/service.h"

#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

#include "sandbox/mail.h"
#include "sandbox/seed.h"
#include "sandbox/uploads.h"
#include "support/url.h"

namespace velmora::sandbox {
namespace {

// Connections served at once; further ones wait in the listen backlog.
constexpr size_t kMaxConnections = 512;
// Connections the system holds for the sandbox until it accepts them.
constexpr int kBacklog = 1024;
// How long a connection may wait for its next request, and a read or write for its next bytes.
constexpr time_t kIdleSeconds = 5;

// One thread per connection, up to a bound: an idle or slow client (who holds
// its connection open, or sends its request a byte at a time) ties up its own
// thread only, never a worker that another client's request waits for.
class ConnectionThreads : public httplib::TaskQueue {
 public:
  explicit ConnectionThreads(size_t limit) : limit_(limit) {}

  void enqueue(std::function<void()> serve) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return running_ < limit_; });
    ++running_;
    lock.unlock();
    try {
      std::thread([this, serve = std::move(serve)]() mutable {
        serve();
        serve = nullptr;
        finished();
      }).detach();
    } catch (...) {
      finished();
      throw;
    }
  }

  // Returns once every connection has been served to its end.
  void shutdown() override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  void finished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  const size_t limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t running_ = 0;  // guarded by mutex_
};

// DELETE is left out, so a DELETE without Content-Length passes the length check below.
bool writes(const std::string& method) { return method == "POST" || method == "PUT" || method == "PATCH"; }

// A request target as the log shows it: short, and without an upload URL's credential.
std::string shownTarget(const std::string& target) {
  std::string shown = target.find("authtoken=") != std::string::npos ? target.substr(0, target.find('?')) : target;
  return shown.size() > 200 ? shown.substr(0, 200) + "..." : shown;
}

Response text(int status, const std::string& body, const char* type = "text/plain; charset=utf-8") {
  Response r;
  r.status = status;
  r.body = body;
  r.contentType = type;
  return r;
}

// Clients get the refusal twice: as a Graph error body and as the WWW-Authenticate challenge that
// goes with a 401.
Response unauthorized(const std::string& message) {
  Response r = errorResponse({401, "InvalidAuthenticationToken", message});
  r.headers.emplace_back("WWW-Authenticate",
                         "Bearer realm=\"\", authorization_uri=\"login\", client_id=\"00000003-0000-0000-c000-000000000000\"");
  return r;
}

// The settings both listeners share: a thread per connection, time-outs, and
// the refusals made before a body is read.
void configure(httplib::Server& server, const std::function<void(const std::string&)>& log) {
  server.set_tcp_nodelay(true);
  server.new_task_queue = [] { return new ConnectionThreads(kMaxConnections); };
  server.set_keep_alive_timeout(kIdleSeconds);
  server.set_read_timeout(kIdleSeconds);
  server.set_write_timeout(kIdleSeconds);
  server.set_payload_max_length(2 * kLargestRequest);
  // Before the body is read: a write without Content-Length (and not chunked) has no
  // body to wait for, and Graph refuses it; so it refuses bodies above 4 MB.
  server.set_pre_routing_handler([log](const httplib::Request& req, httplib::Response& res) {
    Response refusal;
    if (writes(req.method) && !req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      refusal = errorResponse({411, "LengthRequired", "The request must be chunked or have a content length."});
    } else if (req.has_header("Content-Length") &&
               std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kLargestRequest) {
      refusal = errorResponse({413, "RequestEntityTooLarge", "The maximum request length supported is 4MB."});
    } else {
      return httplib::Server::HandlerResponse::Unhandled;
    }
    res.status = refusal.status;
    res.set_content(refusal.body, refusal.contentType);
    if (log) log(req.method + " " + shownTarget(req.target) + " " + std::to_string(refusal.status));
    return httplib::Server::HandlerResponse::Handled;
  });
}

// The sandbox's view of a request from the network.
Request requestOf(const httplib::Request& req) {
  Request r;
  r.method = req.method;
  splitTarget(req.target, r.segments, r.query);
  // A header sent several times is one list, its values joined by commas.
  for (const auto& [k, v] : req.headers) {
    const auto [it, added] = r.headers.emplace(lower(k), v);
    if (!added) it->second += ", " + v;
  }
  r.body = req.body;
  return r;
}

// Sends out: a shared body (an attachment's content) is streamed from where it
// lies, in pieces, never copied whole.
void answer(const Response& out, httplib::Response& res) {
  res.status = out.status;
  for (const auto& [k, v] : out.headers) res.set_header(k.c_str(), v);
  if (out.shared) {
    std::shared_ptr<const std::string> content = out.shared;
    res.set_content_provider(content->size(), out.contentType,
                             [content](size_t offset, size_t length, httplib::DataSink& sink) {
                               constexpr size_t kPiece = size_t{1} << 20;
                               return sink.write(content->data() + offset, std::min(length, kPiece));
                             });
  } else if (!out.body.empty() || !out.contentType.empty()) {
    res.set_content(out.body, out.contentType);
  }
}

}  // namespace

Service::Service(Options options)
    : options_(std::move(options)), identity_(options_.clientId, options_.tokenLifetime), router_(graphRouter()) {
  seedMailbox(box_, options_.anchor != 0 ? options_.anchor : nowSeconds());
  if (options_.anchor != 0) clockOffset_ = options_.anchor - nowSeconds();
  configure(server_, options_.log);
  configure(uploads_, options_.log);
  server_.set_socket_options([this](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    listening_ = sock;
  });
  const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
    Response out;
    try {
      out = handle(requestOf(req));
    } catch (const Failure& f) {
      out = errorResponse(f);
    }
    answer(out, res);
    if (options_.log) options_.log(req.method + " " + shownTarget(req.target) + " " + std::to_string(out.status));
  };
  server_.Get(".*", handler);
  server_.Post(".*", handler);
  server_.Put(".*", handler);
  server_.Patch(".*", handler);
  server_.Delete(".*", handler);

  const auto uploadHandler = [this](const httplib::Request& req, httplib::Response& res) {
    Response out;
    try {
      const std::regex kPath(kUploadPathPattern);
      std::smatch match;
      const std::string path = req.target.substr(0, req.target.find('?'));
      out = std::regex_match(path, match, kPath)
                ? upload(requestOf(req), match[1].str())
                : errorResponse({404, "NotFound", "The upload origin serves upload URLs only."});
    } catch (const Failure& f) {
      out = errorResponse(f);
    }
    answer(out, res);
    if (options_.log) options_.log(req.method + " " + shownTarget(req.target) + " " + std::to_string(out.status));
  };
  uploads_.Put(".*", uploadHandler);
  uploads_.Delete(".*", uploadHandler);
  uploads_.Get(".*", uploadHandler);
  uploads_.Post(".*", uploadHandler);
  uploads_.Patch(".*", uploadHandler);
}

Service::~Service() { stop(); }

void Service::start() {
  if (options_.port == 0) {
    port_ = server_.bind_to_any_port("127.0.0.1");
  } else {
    port_ = server_.bind_to_port("127.0.0.1", options_.port) ? options_.port : -1;
  }
  if (port_ <= 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(options_.port) +
                             " (is another sandbox running?)");
  }
  // The library listens with a backlog of a few connections, which a burst of
  // clients overflows while the accepting thread waits for the processor.
  if (listening_ >= 0) ::listen(listening_, kBacklog);
  base_ = url();
  uploadPort_ = uploads_.bind_to_any_port("127.0.0.1");
  if (uploadPort_ <= 0) throw std::runtime_error("cannot listen on 127.0.0.1 for the upload origin");
  box_.uploadBase = uploadUrl();
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  uploadThread_ = std::thread([this] { uploads_.listen_after_bind(); });
  while (!server_.is_running() || !uploads_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Service::stop() {
  if (uploadThread_.joinable()) {
    uploads_.stop();
    uploadThread_.join();
  }
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

void Service::wait() {
  if (thread_.joinable()) thread_.join();
}

std::string Service::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string Service::uploadUrl() const { return "http://127.0.0.1:" + std::to_string(uploadPort_); }

Response Service::upload(const Request& request, const std::string& sessionId) {
  const std::lock_guard<std::mutex> lock(mutex_);
  return uploadRequest(box_, request, sessionId, nowSeconds() + clockOffset_);
}

Response Service::handle(const Request& r) {
  const auto& s = r.segments;
  if (s.empty()) {
    if (r.method != "GET") return errorResponse({400, "BadRequest", "Nothing is served here but GET."});
    return text(200,
                "velmora-sandbox: a local stand-in for Microsoft Graph and the identity platform.\n\n"
                "Graph v1.0:        " + url() + "/v1.0\n"
                "Identity platform: " + url() + "/<tenant>/oauth2/v2.0/authorize and /token\n"
                "Upload origin:     " + uploadUrl() + " (the upload URLs of upload sessions)\n"
                "Application ID:    " + options_.clientId + "\n"
                "Demo user:         " + kDemoUser + "\n");
  }
  if (s[0] == "v1.0") {
    Request inner = r;
    inner.segments.erase(inner.segments.begin());
    return graph(inner);
  }
  if (s.size() == 4 && equalsIgnoreCase(s[1], "oauth2") && equalsIgnoreCase(s[2], "v2.0")) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (equalsIgnoreCase(s[3], "authorize") && r.method == "GET") return identity_.authorize(r, nowSeconds());
    if (equalsIgnoreCase(s[3], "token") && r.method == "POST") return identity_.token(r, nowSeconds());
  }
  if (s[0] == "owa" && r.method == "GET") {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::string id = support::firstValue(r.query, "ItemID");
    if (const Message* m = box_.findMessage(id)) {
      return text(200,
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlText(m->subject) +
                      "</title></head><body><h1>" + htmlText(m->subject) + "</h1><p>From: " +
                      htmlText(m->from ? m->from->name + " <" + m->from->address + ">" : "") + "<br>Received: " +
                      isoZ(m->received) + "</p><hr>" + (m->html ? m->body : "<pre>" + htmlText(m->body) + "</pre>") +
                      "</body></html>",
                  "text/html; charset=utf-8");
    }
    if (const Event* e = box_.findEvent(id)) {
      return text(200,
                  "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + htmlText(e->subject) +
                      "</title></head><body><h1>" + htmlText(e->subject) + "</h1><p>" + isoZ(e->start) + " to " +
                      isoZ(e->end) + "<br>" + htmlText(e->location) + "</p></body></html>",
                  "text/html; charset=utf-8");
    }
    return errorResponse({404, "ErrorItemNotFound", "The specified object was not found in the store."});
  }
  return errorResponse({404, "NotFound",
                        "The sandbox serves Microsoft Graph v1.0 under /v1.0 and the identity platform under "
                        "/<tenant>/oauth2/v2.0/."});
}

Response Service::graph(const Request& r) {
  // Held through the token check and the whole dispatch, so Graph requests run one at a time and
  // route handlers need no locking.
  const std::lock_guard<std::mutex> lock(mutex_);
  const Seconds now = nowSeconds();
  switch (identity_.check(r, now)) {
    case Identity::Check::kMissing:
      return unauthorized("Access token is empty.");
    case Identity::Check::kUnknown:
      return unauthorized("Access token validation failure. The token was not issued by this identity platform.");
    case Identity::Check::kExpired:
      return unauthorized("Lifetime validation failed, the token is expired.");
    case Identity::Check::kValid:
      break;
  }
  // Tokens are checked against the real time, while routes get the mailbox's shifted time. An
  // anchor in the past therefore does not make fresh tokens look expired.
  return router_.dispatch(r, box_, base_, now + clockOffset_);
}

}  // namespace velmora::sandbox
