#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "support/deadline.h"
#include "support/text.h"

namespace velmora::net {
namespace {

constexpr long kMaxConnections = 100;     // idle connections kept in all
constexpr long kIdleSeconds = 90;         // an idle connection older than this is closed
constexpr long kMaxRedirects = 10;
constexpr std::size_t kMaxReserve = std::size_t{64} << 20;  // an announced length is trusted up to this
// Room reserved after an announced body, which a JSON parser may read past the
// end of the text (64 bytes for simdjson); with it, the body is parsed in place.
constexpr std::size_t kReadPastEnd = 64;
// Bytes curl reads from a connection at a time: its default of 16 KiB takes six
// reads and as many waits for a page of 100 messages.
constexpr long kReadBufferBytes = 128 * 1024;
// The most bytes of one answer's header block; Graph's are a few KiB (and curl's
// own bound, where it has one, is larger).
constexpr std::size_t kHeaderLimit = std::size_t{256} << 10;

// A size as a message shows it: "256 MiB", "64 KiB", "1000 bytes".
std::string sizeText(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The process-wide pool: one share handle whose connection cache, DNS cache and
// TLS sessions every easy handle uses, so a connection outlives the request
// that opened it. Built before main runs, so curl_global_init happens once and
// before any thread exists.
class Pool {
 public:
  Pool() {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Pool::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Pool::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    curl_share_cleanup(share_);
    curl_global_cleanup();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  CURLSH* share() const { return share_; }

 private:
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Pool*>(self)->mutexes_[index(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) { static_cast<Pool*>(self)->mutexes_[index(data)].unlock(); }
  static size_t index(curl_lock_data data) {
    const auto i = static_cast<size_t>(data);
    return i < CURL_LOCK_DATA_LAST ? i : 0;
  }

  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

Pool pool;

struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What one transfer receives, kept by curl's callbacks: the answer, the redirect
// rule and the limits.
struct Receiving {
  CURL* handle = nullptr;
  Response* response = nullptr;
  std::size_t limit = 0;  // of the body
  BodySink* sink = nullptr;  // takes a successful answer's body, when set
  bool crossOriginRedirects = false;
  std::optional<Origin> origin;  // of the request
  // The header block being read: its status, its first Location and its size.
  long status = 0;
  std::optional<std::string> location;
  std::size_t headerBytes = 0;
  // Why the transfer was ended here, when it was.
  std::string refused;
};

// Grows the body in steps that keep the memory of a body that reaches the
// limit near the limit: each step doubles the room until doubling again would
// pass half the limit, then takes the whole limit (a copying step holds the old
// room and its copy at once, so that one is at most the limit in all).
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* receiving = static_cast<Receiving*>(user);
  std::string& body = receiving->response->body;
  const std::size_t n = size * count;
  if (receiving->sink != nullptr && receiving->status >= 200 && receiving->status <= 299) {
    if (receiving->sink->take(std::string_view(data, n))) return n;
    receiving->refused = receiving->sink->failure();
    return 0;
  }
  if (n > receiving->limit - body.size()) {
    receiving->refused = "answer larger than " + sizeText(receiving->limit);
    std::string().swap(body);
    return 0;
  }
  if (body.size() + n > body.capacity()) {
    std::size_t room = std::max(body.capacity() * 2, body.size() + n);
    if (room > receiving->limit / 2) room = receiving->limit;
    body.reserve(room + kReadPastEnd);
  }
  body.append(data, n);
  return n;
}

// Ends a transfer whose watcher flag has turned true.
int onProgress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// The status of a status line ("HTTP/1.1 307 Temporary Redirect", "HTTP/2 200"), or 0.
long statusOf(std::string_view line) {
  const auto space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  long status = 0;
  const auto digits = line.substr(space + 1, 3);
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  return error == std::errc() && end == digits.data() + digits.size() ? status : 0;
}

// At the end of a redirect's header block, before curl follows it: false (the
// transfer to be ended) when it leads to another origin than the request's and
// the request may not go there. The location is read against the URL it
// answers, as curl reads it; one that cannot be read is refused too.
bool redirectAllowed(Receiving& receiving) {
  if (receiving.crossOriginRedirects || receiving.status < 300 || receiving.status > 399 || !receiving.location) {
    return true;
  }
  char* current = nullptr;
  curl_easy_getinfo(receiving.handle, CURLINFO_EFFECTIVE_URL, &current);
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> target(curl_url(), &curl_url_cleanup);
  std::optional<Origin> origin;
  if (target && current != nullptr && curl_url_set(target.get(), CURLUPART_URL, current, 0) == CURLUE_OK &&
      curl_url_set(target.get(), CURLUPART_URL, receiving.location->c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) ==
          CURLUE_OK) {
    char* resolved = nullptr;
    if (curl_url_get(target.get(), CURLUPART_URL, &resolved, 0) == CURLUE_OK && resolved != nullptr) {
      origin = originOf(resolved);
      curl_free(resolved);
    }
  }
  if (origin && origin == receiving.origin) return true;
  receiving.refused = origin ? "refusing to follow redirect to \"" + origin->scheme + "://" + origin->host + ":" +
                                   origin->port + "\": not the origin of the request"
                             : "refusing to follow redirect to an unreadable location";
  return false;
}

// Keeps only the headers of the last answer: a redirect or an interim
// "100 Continue" starts a new block with its status line.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* receiving = static_cast<Receiving*>(user);
  Response* response = receiving->response;
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
    receiving->status = statusOf(line);
    receiving->location.reset();
    receiving->headerBytes = line.size();
    return line.size();
  }
  receiving->headerBytes += line.size();
  if (receiving->headerBytes > kHeaderLimit) {
    receiving->refused = "answer headers larger than " + sizeText(kHeaderLimit);
    return 0;
  }
  if (line == "\r\n" || line == "\n") return redirectAllowed(*receiving) ? line.size() : 0;
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return line.size();
  auto trim = [](std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
  };
  std::string name = lower(std::string(trim(line.substr(0, colon))));
  std::string value(trim(line.substr(colon + 1)));
  // Room for the announced body up front spares copying a large body as it grows.
  if (name == "content-length") {
    std::size_t length = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
    if (error == std::errc() && end == value.data() + value.size() && length <= kMaxReserve &&
        length <= receiving->limit) {
      response->body.reserve(length + kReadPastEnd);
    }
  }
  if (name == "location" && !receiving->location) receiving->location = value;
  response->headers.emplace(std::move(name), std::move(value));
  return line.size();
}

// curl's detail text names what failed ("Failed to connect to host port 1 ...");
// the generic code text is added when the detail does not already say it.
std::string failureText(CURLcode code, const char* detail) {
  const std::string generic = curl_easy_strerror(code);
  const std::string specific = detail;
  if (specific.empty()) return generic;
  if (specific.find(generic) != std::string::npos) return specific;
  return generic + " (" + specific + ")";
}

// One request as curl sends it. Besides following redirects, curl sends a
// request again by itself when a reused connection dies before any answer
// arrives. That is harmless for GET and HEAD, but a POST, PATCH or DELETE may
// already have taken effect (a mail sent twice), so theirs is refused.
struct Sending {
  CURL* handle = nullptr;
  bool replayable = false;
  bool sent = false;
  long redirects = 0;
  bool refusedAgain = false;
};

int beforeSending(void* user, char*, char*, int, int) {
  auto* sending = static_cast<Sending*>(user);
  long redirects = 0;
  curl_easy_getinfo(sending->handle, CURLINFO_REDIRECT_COUNT, &redirects);
  if (sending->sent && redirects == sending->redirects && !sending->replayable) {
    sending->refusedAgain = true;
    return CURL_PREREQFUNC_ABORT;
  }
  sending->sent = true;
  sending->redirects = redirects;
  return CURL_PREREQFUNC_OK;
}

bool hasHeader(const Request& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& h) { return lower(h.first) == name; });
}

// The name of the first header that would break out of its line (CR, LF) or
// otherwise holds a control character, or nullptr. A tab may stand in a value.
const std::string* unsafeHeader(const Request& request) {
  const auto breaksValue = [](unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; };
  for (const auto& [name, value] : request.headers) {
    if (support::holdsControlCharacter(name) || std::any_of(value.begin(), value.end(), breaksValue)) return &name;
  }
  return nullptr;
}

// The proxy for a URL's scheme: its own, else the one for all schemes; "" for none.
const std::string& proxyFor(const Network& network, const std::optional<Origin>& origin) {
  if (origin && origin->scheme == "https" && !network.httpsProxy.empty()) return network.httpsProxy;
  if (origin && origin->scheme == "http" && !network.httpProxy.empty()) return network.httpProxy;
  return network.allProxy;
}

}  // namespace

std::optional<std::string> Response::header(const std::string& name) const {
  const auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

void checkURL(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed) throw support::Error("cannot parse URL " + url);
  const CURLUcode code = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) throw support::Error("parse \"" + url + "\": " + curl_url_strerror(code));
}

std::optional<Origin> originOf(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* text = nullptr;
    if (curl_url_get(parsed.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
  };
  const auto scheme = part(CURLUPART_SCHEME, 0);
  const auto host = part(CURLUPART_HOST, 0);
  const auto port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

Network networkFrom(const std::function<std::string(const char* name)>& lookup) {
  auto either = [&lookup](const char* lowerName, const char* upperName) {
    std::string value = lookup(lowerName);
    return value.empty() ? lookup(upperName) : value;
  };
  Network network;
  network.httpProxy = either("http_proxy", "HTTP_PROXY");
  network.httpsProxy = either("https_proxy", "HTTPS_PROXY");
  network.allProxy = either("all_proxy", "ALL_PROXY");
  network.noProxy = either("no_proxy", "NO_PROXY");
  network.caFile = lookup("CURL_CA_BUNDLE");
  if (network.caFile.empty()) {
    network.caFile = lookup("SSL_CERT_FILE");
    network.caDir = lookup("SSL_CERT_DIR");
  }
  return network;
}

Transfer::Transfer() : handle_(curl_easy_init()) {}

Transfer::~Transfer() {
  if (handle_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(handle_));
}

HttpClient::HttpClient(ClientOptions options) : options_(options) {}

Response HttpClient::send(const Request& request) const {
  Transfer transfer;
  Response response;
  send(request, transfer, response);
  return response;
}

void HttpClient::send(const Request& request, Transfer& transfer, Response& response) const {
  CURL* h = static_cast<CURL*>(transfer.handle_);
  if (h == nullptr) throw TransportError(request.method + " \"" + request.url + "\": cannot create a transfer");
  if (const std::string* name = unsafeHeader(request)) {
    throw TransportError(request.method + " \"" + request.url + "\": refusing to send header " + *name +
                         ": it holds a control character");
  }
  std::chrono::milliseconds timeout = options_.timeout;
  if (const auto left = request.deadline.timeLeft()) {
    if (*left <= std::chrono::milliseconds::zero()) {
      throw TransportError(request.method + " \"" + request.url + "\": deadline passed before the request");
    }
    timeout = std::min(timeout, *left);
  }
  curl_easy_reset(h);
  response.status = 0;
  response.headers.clear();
  response.body.clear();
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_SHARE, pool.share());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
  if (request.sink != nullptr && !request.deadline.timeLeft()) {
    // A streamed body takes as long as its size needs: what is bounded is a stall.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(timeout).count())));
  } else {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  }
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxConnections);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadBufferBytes);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Set always, so that curl reads none of the variables itself: what the entry
  // read is the whole story ("" meaning no proxy, no exception).
  const Network& network = options_.network;
  Receiving receiving;
  receiving.handle = h;
  receiving.response = &response;
  receiving.limit = options_.answerLimit;
  receiving.sink = request.sink;
  receiving.crossOriginRedirects = request.crossOriginRedirects;
  receiving.origin = originOf(request.url);
  curl_easy_setopt(h, CURLOPT_PROXY, proxyFor(network, receiving.origin).c_str());
  curl_easy_setopt(h, CURLOPT_NOPROXY, network.noProxy.c_str());
  curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (!network.caFile.empty()) {
    curl_easy_setopt(h, CURLOPT_CAINFO, network.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAINFO, network.caFile.c_str());
  }
  if (!network.caDir.empty()) {
    curl_easy_setopt(h, CURLOPT_CAPATH, network.caDir.c_str());
    curl_easy_setopt(h, CURLOPT_PROXY_CAPATH, network.caDir.c_str());
  }
  if (options_.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &receiving);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &receiving);
  if (transfer.abandon_ != nullptr) {
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, transfer.abandon_);
  }

  if (request.method == "GET") {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
  }

  curl_slist* headerList = nullptr;
  for (const auto& [name, value] : request.headers) {
    headerList = curl_slist_append(headerList, (name + ": " + value).c_str());
  }
  // curl would otherwise label every body as a form and stall large ones for an
  // interim answer; the caller's headers are the whole story.
  if (!hasHeader(request, "content-type")) headerList = curl_slist_append(headerList, "Content-Type:");
  headerList = curl_slist_append(headerList, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(headerList);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

  Sending sending{h, request.method == "GET" || request.method == "HEAD"};
  curl_easy_setopt(h, CURLOPT_PREREQFUNCTION, &beforeSending);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, &sending);

  const CURLcode code = curl_easy_perform(h);
  // The handle outlives this call: it must not keep pointers to the header list
  // or the error buffer, which do not.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(h, CURLOPT_PREREQDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, nullptr);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, nullptr);
  if (!receiving.refused.empty()) throw TransportError(request.method + " \"" + request.url + "\": " + receiving.refused);
  if (sending.refusedAgain) {
    throw TransportError(request.method + " \"" + request.url +
                         "\": connection lost before any answer; not sending the request again, as it may have taken effect");
  }
  if (code != CURLE_OK) {
    throw TransportError(request.method + " \"" + request.url + "\": " + failureText(code, detail));
  }
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
}

}  // namespace velmora::net
