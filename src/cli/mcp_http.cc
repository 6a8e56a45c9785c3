/*
 * Serves MCP over HTTP on the loopback interface. serveMcpHttp makes the token, starts the server
 * and writes the token file; Transport::handle then checks Host, Origin and token before post or
 * remove sees a request. post builds a session for the one request (stateless revision), opens one
 * (initialize) or finds a stored one by its header, and exchange turns what the session puts into
 * an HttpOutlet into one JSON answer or an event stream. The transport's mutex guards the session
 * table and each entry's receiving lock its ended flag; sessions are ended only after the table's
 * lock is released.
 */
#include "cli/mcp_http.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <utility>

#include "cli/mcp_protocol.h"
#include "cli/mcp_session.h"
#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "net/http_server.h"
#include "support/crypto.h"
#include "support/error.h"
#include "support/files.h"
#include "support/text.h"

namespace velmora::cli {
namespace {

using json::Array;
using json::Object;
using json::Value;
using net::HttpAnswer;
using net::HttpHeaders;
using net::HttpRequest;
using Clock = std::chrono::steady_clock;

constexpr const char* kEndpoint = "/mcp";
using mcp::kHeaderMismatch;
using mcp::kInvalidRequest;
using mcp::kMethodNotFound;
using mcp::kParseError;
using mcp::kUnsupportedVersion;
using mcp::kVersionKey;
// The handshake era's versions an MCP-Protocol-Version header may name inside a
// session: the ones we negotiate, and 2025-03-26, which the transport assumes
// when a client sends none. The session serves the version it negotiated.
constexpr const char* kHandshakeHeaderVersions[] = {"2025-03-26", "2025-06-18", "2025-11-25"};
// How often a connection waiting for a call's next message looks whether its client left.
constexpr std::chrono::milliseconds kLookForLeave{200};

std::string written(const Value& v) {
  std::string out;
  json::Writer(out).writeValue(v);
  return out;
}

// The pointer leads into o and is good only while o lives unchanged. nullptr means an absent key,
// which differs from a key whose value is JSON null.
const Value* member(const Object& o, const char* key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

Value rpcError(const Value& id, std::int64_t code, const std::string& message, Value data = nullptr) {
  Object error{{"code", code}, {"message", message}};
  if (!data.isNull()) error["data"] = std::move(data);
  return Object{{"jsonrpc", "2.0"}, {"id", id}, {"error", std::move(error)}};
}

bool startsWithCaseBlind(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && support::equalIgnoringAsciiCase(s.substr(0, prefix.size()), prefix);
}

bool oneOf(const std::string& version, const auto& versions) {
  for (const char* v : versions)
    if (version == v) return true;
  return false;
}

Array allVersions() {
  Array out;
  for (const char* v : kMcpVersions) out.emplace_back(v);
  for (const char* v : kMcpStatelessVersions) out.emplace_back(v);
  return out;
}

// Whether the Accept value takes media type (or everything).
bool accepts(const std::string* accept, std::string_view type) {
  // A missing Accept header takes nothing here, so post answers 406 to a client that sends none.
  if (accept == nullptr) return false;
  std::string_view rest = *accept;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    std::string_view item = rest.substr(0, comma);
    item = item.substr(0, item.find(';'));
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (support::equalIgnoringAsciiCase(item, type) || item == "*/*") return true;
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return false;
}

// A header value as the stateless revision carries names: plain, or
// "=?base64?…?=" around the UTF-8 bytes. nullopt when it is not well formed.
std::optional<std::string> headerText(const std::string& value) {
  // A name with control characters other than tab, or with any byte outside ASCII, has to come in
  // the base64 form; raw, it is refused.
  for (const char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f || static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  // The prefix has 9 characters and the suffix 2. Without the size test "=?base64?=" (10
  // characters) would pass both, sharing its last '?', and size() - 11 would wrap.
  // "=?base64?aW5ib3g=?=" has 19, so 8 are decoded, giving "inbox".
  if (value.starts_with("=?base64?") && value.ends_with("?=") && value.size() >= 11) {
    try {
      return support::decodeBase64Std(value.substr(9, value.size() - 11));
    } catch (const support::Error&) {
      return std::nullopt;
    }
  }
  return value;
}

// What one incoming message sends back, gathered for the connection that waits for it.
class HttpOutlet final : public McpOutlet {
 public:
  enum class Next { kMessage, kFinished, kNothingYet };

  void send(const Value& message) override {
    const std::lock_guard<std::mutex> lock(mutex_);
    // A call may go on after its client has left; its messages must not pile up in a queue that
    // nobody empties.
    if (dropped_) return;
    queue_.push_back(message);
    changed_.notify_all();
  }
  void finish() override {
    const std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }
  // Waits at most wait for a message or the finish. Queued messages go first, so kFinished is
  // returned only once the queue is empty, even when finish() came earlier. kNothingYet means the
  // time ran out and lets the caller look after its connection.
  Next next(Value& out, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !queue_.empty() || finished_; });
    if (!queue_.empty()) {
      out = std::move(queue_.front());
      queue_.pop_front();
      return Next::kMessage;
    }
    return finished_ ? Next::kFinished : Next::kNothingYet;
  }
  // The client is gone: what comes later is thrown away.
  void drop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    dropped_ = true;
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Value> queue_;
  bool finished_ = false;
  bool dropped_ = false;
};

// Tells the answer that ends an exchange from the notifications and requests a session may send
// before it: those carry a "method".
bool isResponse(const Value& message) {
  if (!message.is<Object>()) return false;
  const Object& m = message.as<Object>();
  return m.count("method") == 0 && (m.count("result") != 0 || m.count("error") != 0);
}

// nullopt for a successful result as well, so comparing it with any error code is then false.
std::optional<std::int64_t> errorCode(const Value& message) {
  if (!message.is<Object>()) return std::nullopt;
  const Value* error = member(message.as<Object>(), "error");
  if (error == nullptr || !error->is<Object>()) return std::nullopt;
  const Value* code = member(error->as<Object>(), "code");
  if (code == nullptr || !code->is<std::int64_t>()) return std::nullopt;
  return code->as<std::int64_t>();
}

// One handshake-era session. A message is handed to it under `receiving`, and
// it ends (ended set, then close()) under the same lock, so that nothing is
// handed to a session that is closing or closed.
struct SessionEntry {
  std::shared_ptr<McpSession> session;
  std::string version;
  // Set on admission and at each checkOut, not at checkIn: idle time counts from the start of the
  // latest request, and inUse protects a request that runs longer than that.
  Clock::time_point lastUsed;
  std::size_t inUse = 0;  // requests being served (guarded by the transport's mutex)
  std::mutex receiving;
  bool ended = false;  // guarded by receiving
};

// Ends the session of entry: no message reaches it any more, its calls stop at
// their next safe point, and this returns when they have.
void end(SessionEntry& entry) {
  {
    const std::lock_guard<std::mutex> lock(entry.receiving);
    entry.ended = true;
  }
  // Called with receiving released. A message that held the lock has been handed over by now and
  // is stopped with the rest; a later one finds ended set and gets its 404 at once instead of
  // waiting for close().
  entry.session->close();
}

// Answers every request of the server and owns the table of handshake-era sessions. It keeps
// references to settings and context, which must outlive it, but a copy of the options.
class Transport {
 public:
  // The token is fixed before the server starts: no request is ever checked
  // against a token not yet made (an empty one would let an empty one in).
  Transport(const commands::Settings& settings, const McpHttpOptions& options, support::Context& context,
            std::string token)
      : settings_(settings), options_(options), context_(context), token_(std::move(token)) {}

  // The port is known once the server listens, while requests may already come.
  void setPort(int port) { port_.store(port); }

  void handle(const HttpRequest& r, HttpAnswer& a);
  void endSessions();

 private:
  static void plain(HttpAnswer& a, int status, const std::string& text, HttpHeaders extra = {}) {
    extra.emplace_back("Content-Type", "text/plain; charset=utf-8");
    a.respond(status, extra, text + "\n");
  }
  static void json(HttpAnswer& a, int status, const Value& body, HttpHeaders extra = {}) {
    extra.emplace_back("Content-Type", "application/json");
    a.respond(status, extra, written(body));
  }

  bool hostAllowed(const HttpRequest& r) const;
  bool originAllowed(const HttpRequest& r) const;
  bool authorized(const HttpRequest& r) const;
  void post(const HttpRequest& r, HttpAnswer& a);
  void remove(const HttpRequest& r, HttpAnswer& a);
  // Hands message to session and writes what comes back: one JSON answer, or
  // an event stream when anything comes before the answer.
  // entry: the handshake-era session's own, when it has one.
  void exchange(McpSession& session, SessionEntry* entry, const Value& message, HttpAnswer& a, HttpHeaders headers,
                bool stateless,
                const std::function<void(const McpReceipt&, HttpHeaders&)>& onReceipt);
  // Finds a session and counts one more request on it. Each non-null result needs a checkIn with
  // the same id, or the session would never again count as idle.
  std::shared_ptr<SessionEntry> checkOut(const std::string& id);
  // Takes out of the table the sessions unused for options_.sessionIdle (under mutex_).
  std::vector<std::shared_ptr<SessionEntry>> takeIdle();
  void checkIn(const std::string& id);
  std::optional<std::string> admit(std::shared_ptr<McpSession> session, const std::string& version);

  const commands::Settings& settings_;
  McpHttpOptions options_;
  support::Context& context_;
  const std::string token_;
  std::atomic<int> port_{0};  // 0 until the server listens: no Host names it
  // Guards sessions_ and the entries' lastUsed and inUse. It is not held while a session ends,
  // because that waits for running calls and would stall every other request.
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<SessionEntry>> sessions_;
};

// Needs exactly one Host that names a loopback host together with the server's own port: at port
// 8080 "localhost:8080" passes, while "localhost" and "localhost:9090" do not.
bool Transport::hostAllowed(const HttpRequest& r) const {
  if (r.headerCount("Host") != 1) return false;
  const std::string& host = *r.header("Host");
  for (const std::string& name : {std::string("127.0.0.1"), std::string("[::1]"), std::string("localhost")})
    if (port_.load() != 0 && support::equalIgnoringAsciiCase(host, name + ":" + std::to_string(port_.load()))) return true;
  return false;
}

// Clients that are not browsers usually send no Origin, so none is accepted, but two are refused.
// Unlike in Host, the port may be any number or absent: a page served from another local port
// passes here and still needs the token.
bool Transport::originAllowed(const HttpRequest& r) const {
  const size_t count = r.headerCount("Origin");
  if (count == 0) return true;
  if (count > 1) return false;
  std::string_view origin = *r.header("Origin");
  if (startsWithCaseBlind(origin, "http://")) {
    origin.remove_prefix(7);
  } else if (startsWithCaseBlind(origin, "https://")) {
    origin.remove_prefix(8);
  } else {
    return false;  // "null", other schemes
  }
  std::string_view host = origin;
  // An IPv6 literal contains colons itself, so its end is the ']' and not the first ':'.
  // "[::1]:3000" gives the host "[::1]" and leaves ":3000", which must be a colon and at least one
  // digit.
  if (host.starts_with("[")) {
    const size_t close = host.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty() && (after.front() != ':' || after.size() == 1 ||
                           after.substr(1).find_first_not_of("0123456789") != std::string_view::npos))
      return false;
  } else {
    const size_t colon = host.find(':');
    if (colon != std::string_view::npos) {
      const std::string_view port = host.substr(colon + 1);
      if (port.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) return false;
      host = host.substr(0, colon);
    }
  }
  return host == "127.0.0.1" || host == "[::1]" || support::equalIgnoringAsciiCase(host, "localhost");
}

// The scheme is matched in any case and further blanks after it are skipped; what follows must be
// the token exactly. A repeated header is refused rather than choosing one of them.
bool Transport::authorized(const HttpRequest& r) const {
  if (r.headerCount("Authorization") != 1) return false;
  const std::string& value = *r.header("Authorization");
  if (!startsWithCaseBlind(value, "Bearer ")) return false;
  std::string_view given = value;
  given.remove_prefix(7);
  while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
  return support::sameBytes(given, token_);
}

void Transport::handle(const HttpRequest& r, HttpAnswer& a) {
  // Against DNS rebinding: a page of another site that reaches us through a
  // name it controls names that site in Host or Origin.
  if (!hostAllowed(r) || !originAllowed(r)) {
    json(a, 403, rpcError(nullptr, kInvalidRequest, "forbidden: Host and Origin must name this loopback server"));
    return;
  }
  // Comes before the path and method checks, so a caller without the token gets 401 for whatever
  // it asks and never sees a 404 or 405.
  if (!authorized(r)) {
    json(a, 401, rpcError(nullptr, kInvalidRequest, "unauthorized: a bearer token is required"),
         {{"WWW-Authenticate", "Bearer"}});
    return;
  }
  if (r.path != kEndpoint) {
    plain(a, 404, "not found: the endpoint is " + std::string(kEndpoint));
    return;
  }
  if (r.method == "POST") return post(r, a);
  if (r.method == "DELETE" && r.header("Mcp-Session-Id") != nullptr) return remove(r, a);
  // No stream of our own to listen to (GET), nothing to end without a session (DELETE).
  plain(a, 405, "method not allowed", {{"Allow", r.header("Mcp-Session-Id") ? "POST, DELETE" : "POST"}});
}

void Transport::remove(const HttpRequest& r, HttpAnswer& a) {
  std::shared_ptr<SessionEntry> ended;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto it = sessions_.find(*r.header("Mcp-Session-Id"));
    if (it != sessions_.end()) {
      // Once the entry is out of the table, a second DELETE for the same id gets 404. The shared
      // pointer keeps the entry alive for requests still using it.
      ended = std::move(it->second);
      sessions_.erase(it);
    }
  }
  if (!ended) {
    json(a, 404, rpcError(nullptr, kInvalidRequest, "session not found"));
    return;
  }
  // Blocks until those calls have stopped, so the 204 tells the client that the session's work is
  // over.
  end(*ended);  // its calls stop at their next safe point
  a.respond(204, {}, "");
}

std::shared_ptr<SessionEntry> Transport::checkOut(const std::string& id) {
  std::vector<std::shared_ptr<SessionEntry>> idle;
  std::shared_ptr<SessionEntry> found;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Expired sessions leave before the lookup: an id unused for too long is answered as not found
    // instead of being revived by this request.
    idle = takeIdle();
    const auto it = sessions_.find(id);
    if (it != sessions_.end()) {
      // Raised under the same lock as the lookup, so no other request can evict the session
      // between finding it and using it.
      ++it->second->inUse;
      it->second->lastUsed = Clock::now();
      found = it->second;
    }
  }
  for (const auto& entry : idle) end(*entry);
  return found;
}

std::vector<std::shared_ptr<SessionEntry>> Transport::takeIdle() {
  std::vector<std::shared_ptr<SessionEntry>> idle;
  const Clock::time_point before = Clock::now() - options_.sessionIdle;
  for (auto it = sessions_.begin(); it != sessions_.end();) {
    // With a sessionIdle of 30 minutes, a check at 12:00 takes sessions last used before 11:30,
    // and one used at exactly 11:30 stays. A session with a request in hand stays whatever its
    // age.
    if (it->second->inUse == 0 && it->second->lastUsed < before) {
      idle.push_back(std::move(it->second));
      it = sessions_.erase(it);
    } else {
      ++it;
    }
  }
  return idle;
}

void Transport::checkIn(const std::string& id) {
  const std::lock_guard<std::mutex> lock(mutex_);
  // Looked up again because the session may have been removed while its request ran; then there is
  // no count left to lower. The test for zero keeps the unsigned count from wrapping.
  const auto it = sessions_.find(id);
  if (it != sessions_.end() && it->second->inUse > 0) --it->second->inUse;
}

// Stores an opened session under a fresh random id, 32 bytes written as 43 characters, and returns
// the id. nullopt means the table is full and no session in it could be evicted.
std::optional<std::string> Transport::admit(std::shared_ptr<McpSession> session, const std::string& version) {
  auto entry = std::make_shared<SessionEntry>();
  entry->session = std::move(session);
  entry->version = version;
  entry->lastUsed = Clock::now();
  std::string id = support::base64UrlNoPad(support::randomBytes(32));
  std::vector<std::shared_ptr<SessionEntry>> evicted;
  bool admitted = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    evicted = takeIdle();
    if (sessions_.size() >= options_.maxSessions) {
      // The least recently used session with no request being served makes room.
      auto oldest = sessions_.end();
      for (auto it = sessions_.begin(); it != sessions_.end(); ++it)
        if (it->second->inUse == 0 && (oldest == sessions_.end() || it->second->lastUsed < oldest->second->lastUsed))
          oldest = it;
      if (oldest != sessions_.end()) {
        evicted.push_back(std::move(oldest->second));
        sessions_.erase(oldest);
      }
    }
    // Tested anew because the search above may have found nothing: with maxSessions 2 and both
    // sessions serving requests the size is still 2, and the new session is not stored.
    if (sessions_.size() < options_.maxSessions) {
      sessions_[id] = std::move(entry);
      admitted = true;
    }
  }
  for (const auto& e : evicted) end(*e);
  if (!admitted) return std::nullopt;
  return id;
}

void Transport::endSessions() {
  std::map<std::string, std::shared_ptr<SessionEntry>> all;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Empties the table in one step, so a lookup from here on finds none of these sessions while
    // they are ended one after another.
    all.swap(sessions_);
  }
  for (auto& [id, entry] : all) end(*entry);
}

void Transport::exchange(McpSession& session, SessionEntry* entry, const Value& message, HttpAnswer& a,
                         HttpHeaders headers, bool stateless,
                         const std::function<void(const McpReceipt&, HttpHeaders&)>& onReceipt) {
  auto outlet = std::make_shared<HttpOutlet>();
  McpReceipt receipt;
  {
    std::unique_lock<std::mutex> lock;
    // Without an entry the session is not in the table, so no other request can reach it and there
    // is nothing to lock. With one, the lock covers receive() alone and not the wait for the
    // answer, so a second request to the same session can be handed over meanwhile.
    if (entry != nullptr) {
      lock = std::unique_lock<std::mutex>(entry->receiving);
      // A DELETE or an eviction at shutdown can end the session after checkOut found it.
      if (entry->ended) {
        json(a, 404, rpcError(nullptr, kInvalidRequest, "session not found: it ended; send initialize"));
        return;
      }
    }
    receipt = session.receive(message, outlet);
  }
  // Must run before any header is sent: initialize stores its session here and adds the id to
  // headers.
  if (onReceipt) onReceipt(receipt, headers);
  bool streaming = false;
  for (;;) {
    Value next;
    const HttpOutlet::Next got = outlet->next(next, kLookForLeave);
    if (got == HttpOutlet::Next::kMessage) {
      // An answer that comes first becomes a plain JSON body with a status of its own. Once the
      // stream has begun, 200 is already sent and an error can only show in the message.
      if (!streaming && isResponse(next)) {
        int status = receipt.kind == McpReceipt::Kind::invalid ? 400 : 200;
        // Only the stateless revision shows these errors in the HTTP status: an unknown method
        // gives 404 there, while in a handshake session the same error goes out with 200 unless
        // the receipt was invalid.
        if (stateless) {
          const auto code = errorCode(next);
          if (code == kMethodNotFound) status = 404;
          if (code == kUnsupportedVersion || code == kHeaderMismatch) status = 400;
        }
        json(a, status, next, headers);
        return;
      }
      // The first message that is not the answer, such as a progress notification, opens the
      // stream. X-Accel-Buffering asks a reverse proxy to pass events on without collecting them.
      if (!streaming) {
        headers.emplace_back("Content-Type", "text/event-stream");
        headers.emplace_back("Cache-Control", "no-cache");
        headers.emplace_back("X-Accel-Buffering", "no");
        streaming = true;
        if (!a.begin(200, headers)) {
          outlet->drop();
          if (stateless) session.close();
          return;
        }
      }
      // The blank line ends the event. The JSON goes into a single data line, so its text must not
      // contain a raw line feed.
      if (!a.write("event: message\ndata: " + written(next) + "\n\n")) {
        // The client left. In the stateless revision that cancels the request;
        // before it, the call goes on and what it sends is lost.
        outlet->drop();
        if (stateless) session.close();
        return;
      }
      if (isResponse(next)) return;
      continue;
    }
    // Finished with nothing sent: the message called for no answer, as with a notification, and
    // 202 with an empty body confirms it. A stream that has begun just ends.
    if (got == HttpOutlet::Next::kFinished) {
      if (!streaming) a.respond(202, headers, "");
      return;
    }
    // Reached whenever a wait passes without a message, so a client's departure is noticed even
    // while the call is silent and no write can fail.
    if (a.clientGone()) {
      outlet->drop();
      if (stateless) session.close();
      return;
    }
  }
}

void Transport::post(const HttpRequest& r, HttpAnswer& a) {
  const std::string* type = r.header("Content-Type");
  // Only the part before ';' counts, so "application/json; charset=utf-8" passes.
  if (type == nullptr || !support::equalIgnoringAsciiCase(std::string_view(*type).substr(0, type->find(';')), "application/json")) {
    plain(a, 415, "unsupported media type: send application/json");
    return;
  }
  const std::string* accept = r.header("Accept");
  if (!accepts(accept, "application/json") || !accepts(accept, "text/event-stream")) {
    plain(a, 406, "not acceptable: accept both application/json and text/event-stream");
    return;
  }
  Value message;
  try {
    json::decode(r.body, message);
  } catch (const support::Error& e) {
    json(a, 400, rpcError(nullptr, kParseError, "parse error: " + e.message()));
    return;
  }
  // This also refuses an array, the form of a JSON-RPC batch.
  if (!message.is<Object>()) {
    json(a, 400, rpcError(nullptr, kInvalidRequest, "a message must be one JSON-RPC object"));
    return;
  }
  const Object& m = message.as<Object>();
  const Value* idValue = member(m, "id");
  const Value id = idValue != nullptr ? *idValue : Value(nullptr);
  const Value* methodValue = member(m, "method");
  // A missing method reads as "" and is not refused here, since a client's response to a request
  // of the server has none and must reach its session.
  const std::string method = methodValue != nullptr && methodValue->is<std::string>() ? methodValue->as<std::string>() : "";
  const std::string* versionHeader = r.header("MCP-Protocol-Version");
  const std::string* sessionHeader = r.header("Mcp-Session-Id");

  // The stateless revision: every request stands alone and says its version in
  // its own _meta, mirrored in the headers.
  const Value* params = member(m, "params");
  const Value* asked = nullptr;
  if (params != nullptr && params->is<Object>()) {
    const Value* meta = member(params->as<Object>(), "_meta");
    if (meta != nullptr && meta->is<Object>()) asked = member(meta->as<Object>(), kVersionKey);
  }
  const bool statelessHeader = versionHeader != nullptr && oneOf(*versionHeader, kMcpStatelessVersions);
  // A missing header passes. initialize is exempt because it negotiates the version in its body.
  if (versionHeader != nullptr && !oneOf(*versionHeader, kHandshakeHeaderVersions) && !statelessHeader &&
      method != "initialize") {
    json(a, 400, rpcError(id, kUnsupportedVersion, "Unsupported protocol version",
                          Object{{"supported", allVersions()}, {"requested", *versionHeader}}));
    return;
  }
  // Either sign is enough to enter this branch, a version in _meta or a stateless version in the
  // header, and the checks then demand both. An initialize with a version in _meta alone stays
  // with the handshake.
  if ((asked != nullptr && method != "initialize") || statelessHeader) {
    const auto mismatch = [&](const std::string& what) {
      json(a, 400, rpcError(id, kHeaderMismatch, "Header mismatch: " + what));
    };
    // Has to come first: the next check and its message dereference the header.
    if (versionHeader == nullptr) return mismatch("the MCP-Protocol-Version header is missing");
    if (asked == nullptr || !asked->is<std::string>() || asked->as<std::string>() != *versionHeader)
      return mismatch("MCP-Protocol-Version header value '" + *versionHeader + "' does not match the body's " +
                      kVersionKey);
    const std::string* methodHeader = r.header("Mcp-Method");
    // A message without an id, a notification, may omit Mcp-Method; if it sends the header, the
    // value must still match.
    if (methodHeader == nullptr && idValue != nullptr) return mismatch("the Mcp-Method header is missing");
    if (methodHeader != nullptr && *methodHeader != method)
      return mismatch("Mcp-Method header value '" + *methodHeader + "' does not match body value '" + method + "'");
    const char* nameKey = method == "tools/call" || method == "prompts/get" ? "name"
                          : method == "resources/read"                      ? "uri"
                                                                            : nullptr;
    if (nameKey != nullptr) {
      const std::string* nameHeader = r.header("Mcp-Name");
      if (nameHeader == nullptr) return mismatch("the Mcp-Name header is missing");
      const std::optional<std::string> name = headerText(*nameHeader);
      // params is known to be an object here, because asked, already checked, was found inside it.
      // The header is compared after decoding, so a base64 name matches the plain text in the
      // body.
      const Value* body = member(params->as<Object>(), nameKey);
      if (!name || body == nullptr || !body->is<std::string>() || *name != body->as<std::string>())
        return mismatch("Mcp-Name header value '" + *nameHeader + "' does not match the body's " + nameKey);
    }
    // Sessions do not exist here: an Mcp-Session-Id is ignored and none is made.
    McpSession session(settings_, context_, options_.tools);
    exchange(session, nullptr, message, a, {}, true, nullptr);
    return;
  }

  if (method == "initialize") {
    // Shared because the callback hands the session on to the table. If the receipt opens no
    // session, or admit has no room, this pointer is the only one here and goes with the block,
    // and the answer carries no session id.
    auto session = std::make_shared<McpSession>(settings_, context_, options_.tools);
    exchange(*session, nullptr, message, a, {}, false, [&](const McpReceipt& receipt, HttpHeaders& headers) {
      if (!receipt.opensSession) return;
      if (const auto sessionId = admit(session, receipt.version)) headers.emplace_back("Mcp-Session-Id", *sessionId);
    });
    return;
  }
  if (sessionHeader == nullptr) {
    json(a, 400, rpcError(id, kInvalidRequest,
                          "an Mcp-Session-Id header is required: send initialize first, or use protocol version " +
                              std::string(std::end(kMcpStatelessVersions)[-1])));
    return;
  }
  const std::shared_ptr<SessionEntry> entry = checkOut(*sessionHeader);
  if (!entry) {
    json(a, 404, rpcError(id, kInvalidRequest, "session not found: it ended or never was; send initialize"));
    return;
  }
  // Both ways out must check in: if an exception left inUse raised, the session could neither
  // expire nor make room for another.
  try {
    exchange(*entry->session, entry.get(), message, a, {}, false, nullptr);
  } catch (...) {
    checkIn(*sessionHeader);
    throw;
  }
  checkIn(*sessionHeader);
}

// A token file given in the options wins. Otherwise it lies beside the configuration, with the
// port in its name so that servers on different ports keep separate files: "/a/b/config" and port
// 8123 give "/a/b/mcp-http-8123.token", and a bare "config" gives "./mcp-http-8123.token".
std::string tokenPathFor(const commands::Settings& settings, const McpHttpOptions& options, int port) {
  if (!options.tokenFile.empty()) return options.tokenFile;
  const size_t slash = settings.configPath.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : settings.configPath.substr(0, slash);
  return dir + "/mcp-http-" + std::to_string(port) + ".token";
}

}  // namespace

void serveMcpHttp(const commands::Settings& settings, const McpHttpOptions& options, support::Context& context,
                  std::ostream& err) {
  const std::string token = support::base64UrlNoPad(support::randomBytes(32));
  // Declared before server, whose handler refers to it, and so destroyed after it.
  Transport transport(settings, options, context, token);
  net::HttpServerOptions serverOptions;
  serverOptions.port = options.port;
  net::HttpServer server(serverOptions, [&transport](const HttpRequest& r, HttpAnswer& a) { transport.handle(r, a); });
  // A request that arrives before this line is refused with 403, since no Host matches while the
  // port is 0.
  transport.setPort(server.port());

  const std::string tokenPath = tokenPathFor(settings, options, server.port());
  const size_t slash = tokenPath.rfind('/');
  // A position of 0 means the file lies directly in "/", where there is no directory to make.
  if (slash != std::string::npos && slash > 0) support::makeDirectories(tokenPath.substr(0, slash), 0700);
  // Written before the address is printed and onServing is called, so whoever waits for either
  // finds the token in place.
  support::atomicWrite(tokenPath, token + "\n", 0600, support::ExistingMode::kReset);
  err << "velmora mcp: serving http://127.0.0.1:" << server.port() << kEndpoint
      << (server.listensOnIpv6() ? " and http://[::1]:" + std::to_string(server.port()) + kEndpoint : std::string())
      << "\nvelmora mcp: the bearer token is in " << tokenPath << std::endl;
  if (options.onServing) options.onServing(server.port(), tokenPath);

  while (!context.waitFor(std::chrono::hours(1))) {
  }
  // Calls stop at their next safe point, then the connections close.
  transport.endSessions();
  server.stop();
  ::unlink(tokenPath.c_str());
}

}  // namespace velmora::cli
