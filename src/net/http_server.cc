/*
 * Serves HTTP/1.x on the loopback listeners with one acceptor thread and a detached thread for
 * each connection it takes on. The acceptor hands an accepted socket to serve, which loops: it
 * waits for bytes, parses the head, reads the body by length or by chunks, and runs the handler
 * with an Answer that writes to the socket. Bytes beyond the current request stay buffered and
 * begin the next one. The threads share one State, whose mutex guards the stop flags, the thread
 * count and the connection map. stop ends the acceptor first and then waits for the connection
 * threads.
 */
#include "net/http_server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "net/http_head.h"
#include "net/loopback_listen.h"
#include "support/error.h"
#include "support/fd.h"
#include "support/text.h"

namespace velmora::net {

using Clock = std::chrono::steady_clock;
using support::Fd;

namespace {

// Also the size of the buffer that receive puts on the stack of the calling thread.
constexpr size_t kReadChunk = 64 * 1024;
// A chunk-size line (size and extensions) longer than this is refused.
constexpr size_t kMaxChunkLine = 1024;
// After refusing a request, what the client still sends is read and dropped for
// at most this long and this much.
constexpr std::chrono::milliseconds kDrainTime{1000};
constexpr size_t kMaxDrain = 16 * 1024 * 1024;

// Whether the comma-separated list value names token (ASCII case ignored).
bool listHas(std::string_view value, std::string_view token) {
  // Items are compared whole after trimming: "TE, Close" names close, "closed" does not.
  while (!value.empty()) {
    const size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (support::equalIgnoringAsciiCase(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

int millisUntil(Clock::time_point deadline) {
  // A deadline already past gives 0, so poll looks once without waiting; a negative value would
  // make it wait without end. The upper bound of one day, 86400000 ms, fits an int.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 24 * 3600 * 1000));
}

// A request's body in chunks, decoded as its bytes arrive.
class ChunkedDecoder {
 public:
  // kMore asks for another call once more bytes have arrived. serve answers kBad with 400 and
  // kTooLarge with 413; after kDone, what follows at in the input belongs to the next request.
  enum class Step { kMore, kDone, kBad, kTooLarge };

  ChunkedDecoder(size_t maxBody, size_t maxTrailer) : maxBody_(maxBody), maxTrailer_(maxTrailer) {}

  // Decodes from in[at...] into body; at moves past what was used.
  Step feed(const std::string& in, size_t& at, std::string& body) {
    // phase_ outlives the call, so decoding resumes where the bytes ran out.
    // "4\r\nWiki\r\n0\r\n\r\n" goes through kSize, kData and kDataEnd, back to kSize for the 0,
    // then to kTrailer, whose empty line gives kDone.
    for (;;) {
      switch (phase_) {
        case Phase::kSize: {
          const size_t nl = in.find('\n', at);
          // An unfinished line is not consumed: at stays put, and the next call reads the line
          // again from its start.
          if (nl == std::string::npos) return in.size() - at > kMaxChunkLine ? Step::kBad : Step::kMore;
          if (nl - at > kMaxChunkLine) return Step::kBad;
          std::string_view line(in.data() + at, nl - at);
          at = nl + 1;
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          uint64_t size = 0;
          size_t digits = 0;
          for (; digits < line.size(); ++digits) {
            const char c = line[digits];
            int v;
            if (c >= '0' && c <= '9') v = c - '0';
            else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
            else break;
            // Tested before the shift, which would push set bits out of the top. Sixteen
            // significant hex digits fit; a seventeenth is refused, while leading zeros do no
            // harm.
            if (size > (UINT64_MAX >> 4)) return Step::kTooLarge;
            size = (size << 4) | static_cast<uint64_t>(v);
          }
          if (digits == 0) return Step::kBad;
          std::string_view rest = line.substr(digits);
          while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
          if (!rest.empty() && rest.front() != ';') return Step::kBad;  // extensions are ignored
          if (size == 0) {
            phase_ = Phase::kTrailer;
            break;
          }
          // Compares with the room left instead of adding, so that a huge size cannot wrap the
          // sum. With a limit of 10 and 8 bytes held, a chunk of 3 is refused before its data is
          // read. The min keeps the subtraction from going below zero.
          if (size > maxBody_ - std::min(maxBody_, body.size())) return Step::kTooLarge;
          left_ = size;
          phase_ = Phase::kData;
          break;
        }
        case Phase::kData: {
          const size_t take = static_cast<size_t>(std::min<uint64_t>(left_, in.size() - at));
          body.append(in, at, take);
          at += take;
          left_ -= take;
          if (left_ > 0) return Step::kMore;
          phase_ = Phase::kDataEnd;
          break;
        }
        case Phase::kDataEnd: {
          if (at < in.size() && in[at] == '\n') {
            at += 1;
          } else if (in.size() - at >= 2 && in[at] == '\r' && in[at + 1] == '\n') {
            at += 2;
          } else if (in.size() - at < 2 && (at == in.size() || in[at] == '\r')) {
            // Either nothing has arrived or only the CR has; at stays on the CR so that the next
            // call sees it together with its LF.
            return Step::kMore;
          } else {
            // Another byte here means that the chunk's data does not end where its size said.
            return Step::kBad;
          }
          phase_ = Phase::kSize;
          break;
        }
        case Phase::kTrailer: {
          const size_t nl = in.find('\n', at);
          // The limit covers all trailer lines together: trailer_ holds the bytes of those already
          // consumed, to which the unfinished line is added.
          if (nl == std::string::npos) return trailer_ + (in.size() - at) > maxTrailer_ ? Step::kBad : Step::kMore;
          trailer_ += nl + 1 - at;
          if (trailer_ > maxTrailer_) return Step::kBad;
          std::string_view line(in.data() + at, nl - at);
          at = nl + 1;
          if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
          if (line.empty()) return Step::kDone;
          break;  // trailer fields are read and dropped
        }
      }
    }
  }

 private:
  enum class Phase { kSize, kData, kDataEnd, kTrailer };
  Phase phase_ = Phase::kSize;
  // Bytes of the current chunk still to come; kDataEnd is reached only when it is 0.
  uint64_t left_ = 0;
  size_t trailer_ = 0;
  size_t maxBody_;
  size_t maxTrailer_;
};

}  // namespace

// Gives the first match, as a pointer into headers that holds only while headers is unchanged.
// serve keeps such pointers while it fills the body.
const std::string* HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (support::equalIgnoringAsciiCase(key, name)) return &value;
  return nullptr;
}

// Shows the repeats that header hides; serve uses it to refuse ambiguous framing.
size_t HttpRequest::headerCount(std::string_view name) const {
  return static_cast<size_t>(
      std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return support::equalIgnoringAsciiCase(h.first, name); }));
}

// What stands above the mutex is set by the constructor before the acceptor starts and is then
// read without a lock; stop clears the listeners only after joining that thread. The members below
// the mutex are used only while it is held.
struct HttpServer::State {
  HttpServerOptions options;
  Handler handler;
  std::vector<Fd> listeners;
  int port = 0;
  bool ipv6 = false;
  Fd wake;
  std::thread acceptor;

  std::mutex mutex;
  std::condition_variable allGone;
  bool stopping = false;
  bool stopped = false;
  size_t open = 0;                  // connection threads running
  std::map<int, bool> connections;  // descriptor → inside its handler

  void acceptLoop(const std::shared_ptr<State>& self);
  void serve(Fd fd);
  bool isStopping() {
    const std::lock_guard<std::mutex> lock(mutex);
    return stopping;
  }
  void setBusy(int fd, bool busy) {
    const std::lock_guard<std::mutex> lock(mutex);
    connections[fd] = busy;
  }
};

namespace {

// Sends all of bytes; false when the client went away or took nothing for timeout.
bool sendAll(int fd, std::string_view bytes, std::chrono::milliseconds timeout) {
  // Restarted whenever some bytes go out, so timeout bounds a stall and not the whole sending: a
  // slow client that keeps reading gets a long answer in full.
  Clock::time_point deadline = Clock::now() + timeout;
  while (!bytes.empty()) {
    // Without MSG_NOSIGNAL, writing to a connection the client has closed raises SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      deadline = Clock::now() + timeout;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, millisUntil(deadline));
      if (ready == 0) return false;
      if (ready < 0 && errno != EINTR) return false;
      continue;
    }
    return false;
  }
  return true;
}

// Leaves out the blank line that ends the head, because callers still add their framing header.
// Names and values are written as given.
std::string head(int status, const HttpHeaders& headers, bool close) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
  for (const auto& [name, value] : headers) out += name + ": " + value + "\r\n";
  if (close) out += "Connection: close\r\n";
  return out;
}

// The first respond or begin settles the answer, and later ones return false. write works only
// after begin. Once a send fails, broken_ stays set and nothing more is written, since part of the
// piece may already have gone out.
class Answer final : public HttpAnswer {
 public:
  // An HTTP/1.0 client gets a stream as the bytes until the connection closes (it knows no chunks).
  Answer(int fd, bool close, bool chunks, std::chrono::milliseconds timeout)
      : fd_(fd), close_(close || !chunks), chunks_(chunks), timeout_(timeout) {}

  bool respond(int status, const HttpHeaders& headers, std::string_view body) override {
    if (answered_) return false;
    // Set before sending, so that an answer whose sending fails still counts as given and serve
    // does not follow it with a 500.
    answered_ = true;
    std::string out = head(status, headers, close_);
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    out += body;
    return put(out);
  }
  bool begin(int status, const HttpHeaders& headers) override {
    if (answered_) return false;
    answered_ = true;
    streaming_ = true;
    if (!chunks_) return put(head(status, headers, true) + "\r\n");
    return put(head(status, headers, close_) + "Transfer-Encoding: chunked\r\n\r\n");
  }
  bool write(std::string_view bytes) override {
    // An empty piece must not reach the chunk code: it would become "0\r\n\r\n", the mark that
    // ends the stream.
    if (!streaming_ || bytes.empty()) return !broken_ && streaming_;
    if (!chunks_) return put(bytes);
    char size[32];
    // The size is in hexadecimal: 26 bytes are announced as "1a".
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
    std::string chunk(size, static_cast<size_t>(n));
    chunk += bytes;
    chunk += "\r\n";
    return put(chunk);
  }
  bool clientGone() override {
    if (broken_) return true;
    // Looks without waiting. A client that has only closed its sending side counts as gone too.
    pollfd p{fd_, POLLRDHUP, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return true;
    return false;
  }
  bool answered() const override { return answered_; }

  // Ends a stream; whether the connection may carry another request.
  bool finish() {
    // The zero chunk tells the client that the stream is complete. A stream without chunks ends
    // only by closing, so the result is then false.
    if (streaming_ && chunks_) put("0\r\n\r\n");
    return !broken_ && !(streaming_ && !chunks_);
  }

 private:
  bool put(std::string_view bytes) {
    if (broken_) return false;
    if (!sendAll(fd_, bytes, timeout_)) broken_ = true;
    return !broken_;
  }

  int fd_;
  bool close_;
  bool chunks_;
  std::chrono::milliseconds timeout_;
  bool answered_ = false;
  bool streaming_ = false;
  bool broken_ = false;
};

// kClosed stands for an orderly end and for a socket error alike; callers then give up without an
// answer.
enum class Wait { kData, kTimeout, kClosed };

// Receives what is there into in, waiting until deadline for something.
Wait receive(int fd, std::string& in, Clock::time_point deadline) {
  // Tries recv first and polls only when nothing is there, which relies on the socket being
  // non-blocking. A signal or a wake-up without data just goes round again.
  for (;;) {
    char buffer[kReadChunk];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n > 0) {
      in.append(buffer, static_cast<size_t>(n));
      return Wait::kData;
    }
    if (n == 0) return Wait::kClosed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return Wait::kClosed;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, millisUntil(deadline));
    if (ready == 0) return Wait::kTimeout;
    if (ready < 0 && errno != EINTR) return Wait::kClosed;
  }
}

// The server's own short answer to a request it refuses; the connection closes after it.
void refuse(int fd, int status, std::chrono::milliseconds timeout) {
  const std::string body = std::to_string(status) + " " + reasonPhrase(status);
  std::string out = head(status, {{"Content-Type", "text/plain; charset=utf-8"}}, true);
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  if (!sendAll(fd, out, timeout)) return;
  // Read what the client still sends (for a while, up to a bound) before
  // closing, so that unread bytes do not make the kernel reset the connection
  // before the client has read the answer.
  ::shutdown(fd, SHUT_WR);
  // Fixed once for all rounds, so that arriving data does not move it.
  const Clock::time_point until = Clock::now() + kDrainTime;
  for (size_t drained = 0; drained < kMaxDrain;) {
    std::string discard;
    if (receive(fd, discard, until) != Wait::kData) return;
    drained += discard.size();
  }
}

}  // namespace

// in carries unread bytes from one request to the next. A refused request always ends the
// connection, because where the next one would begin is then unknown.
void HttpServer::State::serve(Fd fd) {
  const int s = fd.get();
  std::string in;
  for (;;) {
    // Between requests: wait for the next one to begin.
    if (in.empty()) {
      // stop sets the flag before it shuts idle sockets down. A connection busy at that moment
      // sees the flag here on its next round; one already waiting has its receive end with
      // kClosed.
      if (isStopping()) return;
      const Wait w = receive(s, in, Clock::now() + options.idleTimeout);
      // No request has begun, so an idle connection ends without the 408 that a half-received head
      // gets.
      if (w != Wait::kData) return;
    }
    // The head.
    const Clock::time_point headDeadline = Clock::now() + options.headTimeout;
    HeadParse parsed;
    for (;;) {
      parsed = parseRequestHead(in, options.maxHeaderBytes);
      if (parsed.status != HeadParse::Status::kIncomplete) break;
      const Wait w = receive(s, in, headDeadline);
      if (w == Wait::kClosed) return;
      if (w == Wait::kTimeout) return refuse(s, 408, options.sendTimeout);
    }
    if (parsed.status == HeadParse::Status::kError) return refuse(s, parsed.errorStatus, options.sendTimeout);
    HttpRequest request;
    static_cast<ServerRequest&>(request) = std::move(parsed.request);
    if (request.headers.size() > options.maxHeaderFields) return refuse(s, 431, options.sendTimeout);
    // request owns copies of its strings, so the head can go; in now starts with the body.
    in.erase(0, parsed.length);

    // How the body is framed.
    const std::string* encoding = request.header("Transfer-Encoding");
    const size_t lengths = request.headerCount("Content-Length");
    std::optional<uint64_t> length;
    if (encoding != nullptr) {
      // Both framings at once is how requests are smuggled past other parsers.
      if (lengths > 0 || request.headerCount("Transfer-Encoding") > 1) return refuse(s, 400, options.sendTimeout);
      // No other coding is decoded, so "gzip, chunked" gets 501 as well.
      if (!support::equalIgnoringAsciiCase(*encoding, "chunked")) return refuse(s, 501, options.sendTimeout);
    } else if (lengths > 0) {
      for (const auto& [name, value] : request.headers) {
        if (!support::equalIgnoringAsciiCase(name, "Content-Length")) continue;
        // Eighteen digits always fit 64 bits, so stoull cannot throw. The digit test also refuses
        // "+5", "-1" and "5, 5".
        if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string::npos)
          return refuse(s, 400, options.sendTimeout);
        const uint64_t v = std::stoull(value);
        // Repeated lengths pass when they agree: 5 and 5 is read as 5, while 5 and 6 gets 400.
        if (length && *length != v) return refuse(s, 400, options.sendTimeout);
        length = v;
      }
      if (*length > options.maxBodyBytes) return refuse(s, 413, options.sendTimeout);
    }
    const std::string* expect = request.header("Expect");
    if (expect != nullptr && (encoding != nullptr || length.value_or(0) > 0) && support::equalIgnoringAsciiCase(*expect, "100-continue")) {
      // Comes after the checks on framing and announced length, so a client that waits for this
      // go-ahead is refused before it sends an oversized body. When body bytes are already here,
      // the client is not waiting and the line is left out.
      if (in.empty() && !sendAll(s, "HTTP/1.1 100 Continue\r\n\r\n", options.sendTimeout)) return;
    }

    // The body.
    const Clock::time_point bodyDeadline = Clock::now() + options.bodyTimeout;
    if (encoding != nullptr) {
      ChunkedDecoder decoder(options.maxBodyBytes, options.maxHeaderBytes);
      size_t at = 0;
      for (;;) {
        const ChunkedDecoder::Step step = decoder.feed(in, at, request.body);
        // Erases before looking at step, so that after kDone only bytes of a following request
        // remain in in.
        in.erase(0, at);
        at = 0;
        if (step == ChunkedDecoder::Step::kDone) break;
        if (step == ChunkedDecoder::Step::kBad) return refuse(s, 400, options.sendTimeout);
        if (step == ChunkedDecoder::Step::kTooLarge) return refuse(s, 413, options.sendTimeout);
        const Wait w = receive(s, in, bodyDeadline);
        if (w == Wait::kClosed) return;
        if (w == Wait::kTimeout) return refuse(s, 408, options.sendTimeout);
      }
    } else if (length) {
      while (in.size() < *length) {
        const Wait w = receive(s, in, bodyDeadline);
        if (w == Wait::kClosed) return;
        if (w == Wait::kTimeout) return refuse(s, 408, options.sendTimeout);
      }
      // receive may have brought more than the body: with a length of 5 and "helloGET" in the
      // buffer, the body is "hello" and "GET" stays for the next round.
      request.body = in.substr(0, *length);
      in.erase(0, *length);
    }

    // The answer.
    const std::string* connection = request.header("Connection");
    // HTTP/1.1 stays open unless the client names close; HTTP/1.0 closes unless it names
    // keep-alive. This is decided before the handler runs because the answer's head has to state
    // it.
    const bool close = isStopping() || (connection != nullptr && listHas(*connection, "close")) ||
                       (request.minorVersion == 0 && (connection == nullptr || !listHas(*connection, "keep-alive")));
    Answer answer(s, close, request.minorVersion >= 1, options.sendTimeout);
    // While marked busy, the socket is passed over by stop, so the handler can still send its
    // answer.
    setBusy(s, true);
    // An exception leaving this detached thread would end the whole process. It becomes a 500 if
    // nothing has been answered yet and is dropped otherwise.
    try {
      handler(request, answer);
    } catch (...) {
      if (!answer.answered()) answer.respond(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "500 Internal Server Error");
    }
    // A handler that returns without answering also gives a 500, so the client is not left
    // waiting.
    if (!answer.answered()) answer.respond(500, {{"Content-Type", "text/plain; charset=utf-8"}}, "500 Internal Server Error");
    setBusy(s, false);
    // finish stands first so that the closing chunk goes out even when the connection is about to
    // end.
    if (!answer.finish() || close) return;
  }
}

// Runs until wake turns readable or stopping is set. Each connection thread gets its own copy of
// self, which keeps the State alive for as long as the detached thread runs.
void HttpServer::State::acceptLoop(const std::shared_ptr<State>& self) {
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake.get(), POLLIN, 0});
    // wake sits at index 0 and the listeners follow from 1, which the loop below relies on.
    for (const auto& l : listeners) fds.push_back({l.get(), POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
    if (fds[0].revents != 0 || isStopping()) return;
    for (size_t i = 1; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      for (;;) {
        // Accepts until a call fails, then returns to poll, which reports a listener again if
        // connections still wait. The socket must be non-blocking, or receive and sendAll would
        // block in the kernel and never reach their deadlines.
        const int accepted = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (accepted < 0) {
          // Out of descriptors: pause rather than spin on a listener that stays ready.
          if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          break;
        }
        Fd fd(accepted);
        {
          std::unique_lock<std::mutex> lock(mutex);
          if (open >= options.maxConnections) {
            lock.unlock();
            refuse(fd.get(), 503, std::chrono::milliseconds(100));
            continue;
          }
          // Counted before the thread starts, so that once stop has joined the acceptor, open
          // covers each connection thread.
          ++open;
          connections[fd.get()] = false;
        }
        std::thread([self, fd = std::move(fd)]() mutable {
          self->serve(std::move(fd));  // fd stays open until the registry forgets it
          const std::lock_guard<std::mutex> lock(self->mutex);
          self->connections.erase(fd.get());
          fd.reset();
          if (--self->open == 0) self->allGone.notify_all();
        }).detach();
      }
    }
  }
}

HttpServer::HttpServer(HttpServerOptions options, Handler handler) : state_(std::make_shared<State>()) {
  State& s = *state_;
  s.options = options;
  s.handler = std::move(handler);
  LoopbackListeners open = openLoopbackListeners(options.port);
  s.listeners = std::move(open.fds);
  s.port = open.port;
  s.ipv6 = open.ipv6;
  s.wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!s.wake) throw support::Error("eventfd: " + systemMessage(errno));
  // Started last, because the acceptor reads the listeners, wake and options without a lock.
  s.acceptor = std::thread([self = state_] { self->acceptLoop(self); });
}

HttpServer::~HttpServer() { stop(); }

int HttpServer::port() const { return state_->port; }

bool HttpServer::listensOnIpv6() const { return state_->ipv6; }

// Must not be called from a handler: the handler's own thread counts in open, so the wait would
// never end. A second call returns at once, even while the first is still waiting.
void HttpServer::stop() {
  State& s = *state_;
  {
    const std::lock_guard<std::mutex> lock(s.mutex);
    if (s.stopped) return;
    s.stopped = true;
    s.stopping = true;
  }
  const uint64_t one = 1;
  // Nothing reads the counter back, so wake stays readable and the acceptor sees it even if it was
  // not in poll at this moment.
  [[maybe_unused]] const ssize_t ignored = ::write(s.wake.get(), &one, sizeof one);
  // The join comes before the listeners are closed, since the acceptor polls them without a lock,
  // and before the wait, so that open can no longer grow.
  if (s.acceptor.joinable()) s.acceptor.join();
  s.listeners.clear();
  std::unique_lock<std::mutex> lock(s.mutex);
  // Connections waiting for (or receiving) a request end now; those in their
  // handler end when it returns.
  for (const auto& [fd, busy] : s.connections)
    if (!busy) ::shutdown(fd, SHUT_RDWR);
  // The wait gives up the mutex while it sleeps; connection threads need it to finish and to lower
  // open.
  s.allGone.wait(lock, [&] { return s.open == 0; });
}

}  // namespace velmora::net
