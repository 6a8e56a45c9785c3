#include "net/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>

#include "support/deadline.h"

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

size_t onBody(char* data, size_t size, size_t count, void* user) {
  static_cast<Response*>(user)->body.append(data, size * count);
  return size * count;
}

// Ends a transfer whose watcher flag has turned true.
int onProgress(void* flag, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
}

// Keeps only the headers of the last answer: a redirect or an interim
// "100 Continue" starts a new block with its status line.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<Response*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
    return line.size();
  }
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
    if (error == std::errc() && end == value.data() + value.size() && length <= kMaxReserve) {
      response->body.reserve(length + kReadPastEnd);
    }
  }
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
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXCONNECTS, kMaxConnections);
  curl_easy_setopt(h, CURLOPT_MAXAGE_CONN, kIdleSeconds);
  curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kReadBufferBytes);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  if (!options_.environmentProxy) curl_easy_setopt(h, CURLOPT_PROXY, "");
  if (options_.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &onBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &onHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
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
