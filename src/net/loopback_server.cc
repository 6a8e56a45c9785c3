#include "net/loopback_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "net/http_head.h"
#include "net/loopback_listen.h"
#include "support/error.h"
#include "support/fd.h"

namespace velmora::net {
namespace {

using Clock = std::chrono::steady_clock;

// After the answer is sent we read until the client closes (at most this
// long), so unread request bytes do not make the kernel reset the connection
// before the client has read our answer.
constexpr std::chrono::milliseconds kDrainTime{1000};
// How long to stop accepting when the process is out of descriptors.
constexpr std::chrono::milliseconds kAcceptPause{100};
constexpr size_t kReadChunk = 64 * 1024;

using support::Fd;

struct Connection {
  enum class Phase { kReading, kWriting, kDraining };

  Fd fd;
  Clock::time_point accepted;
  Phase phase = Phase::kReading;
  std::string in;
  std::string out;
  size_t sent = 0;
  Clock::time_point drainUntil;

  // Reading and writing are both timed from the accept, not from the last progress, so trickled
  // bytes gain no time. With the default limits a head completed after 9 s leaves 21 s for the
  // answer.
  Clock::time_point deadline(const LoopbackServerOptions& options) const {
    switch (phase) {
      case Phase::kReading:
        return accepted + options.headerTimeout;
      case Phase::kWriting:
        return accepted + options.requestTimeout;
      case Phase::kDraining:
        return drainUntil;
    }
    return accepted;
  }
};

}  // namespace

// Once the thread runs, it alone touches listeners, connections and acceptPausedUntil, so they
// need no lock. port and ipv6 are fixed before it starts and can be read from other threads.
struct LoopbackServer::State {
  LoopbackServerOptions options;
  Handler handler;
  std::vector<Fd> listeners;
  bool ipv6 = false;
  int port = 0;
  Fd wake;
  std::thread thread;

  std::mutex stopMutex;
  std::atomic<bool> stopRequested{false};
  Clock::time_point graceEnd;  // written before stopRequested is set
  bool stopped = false;        // guarded by stopMutex

  std::vector<Connection> connections;
  Clock::time_point acceptPausedUntil;

  void run();
  void acceptAll(int listener, Clock::time_point now);
  void onReadable(Connection& c, Clock::time_point now);
  void onWritable(Connection& c, Clock::time_point now);
  void respond(Connection& c, std::string bytes, Clock::time_point now);
  void answerHead(Connection& c, Clock::time_point now);
  void beginStop();
};

namespace {

// EINTR counts too: poll reports a socket again as long as it is ready, so giving up this turn
// loses nothing.
bool wouldBlock(int errnum) { return errnum == EAGAIN || errnum == EWOULDBLOCK || errnum == EINTR; }

}  // namespace

void LoopbackServer::State::acceptAll(int listener, Clock::time_point now) {
  while (connections.size() < options.maxConnections) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // The waiting connection stays in the queue and keeps the listener readable, so without a
      // pause poll would return at once, over and over.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
        acceptPausedUntil = now + kAcceptPause;
      return;  // EAGAIN, a connection that went away before we took it, or no room
    }
    Connection c;
    c.fd = Fd(fd);
    c.accepted = now;
    connections.push_back(std::move(c));
  }
}

// Drops the request bytes and tries to send at once instead of waiting for poll. On return the
// connection may be writing, draining or closed, so callers must look at it again.
void LoopbackServer::State::respond(Connection& c, std::string bytes, Clock::time_point now) {
  c.in.clear();
  c.in.shrink_to_fit();
  c.out = std::move(bytes);
  c.sent = 0;
  c.phase = Connection::Phase::kWriting;
  onWritable(c, now);
}

void LoopbackServer::State::answerHead(Connection& c, Clock::time_point now) {
  const HeadParse parsed = parseRequestHead(c.in, options.maxHeaderBytes);
  if (parsed.status == HeadParse::Status::kIncomplete) return;
  if (parsed.status != HeadParse::Status::kComplete) {
    respond(c, formatErrorResponse(parsed.errorStatus), now);
    return;
  }
  ServerResponse response;
  // An exception that left the thread's function would end the process through std::terminate, so
  // a failing handler costs its client a 500 instead.
  try {
    response = handler(parsed.request);
  } catch (...) {
    respond(c, formatErrorResponse(500), now);
    return;
  }
  respond(c, formatResponse(response, parsed.request.method == "HEAD"), now);
}

void LoopbackServer::State::onReadable(Connection& c, Clock::time_point now) {
  char buffer[kReadChunk];
  for (;;) {
    const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      if (c.phase == Connection::Phase::kReading) {
        c.in.append(buffer, static_cast<size_t>(n));
        answerHead(c, now);
        if (c.phase != Connection::Phase::kReading || !c.fd) return;
      }
      continue;  // writing or draining: request bytes we no longer need
    }
    if (n < 0 && wouldBlock(errno)) return;
    // The client closed (or reset) its side: nothing more can be done for it.
    c.fd.reset();
    return;
  }
}

void LoopbackServer::State::onWritable(Connection& c, Clock::time_point now) {
  while (c.sent < c.out.size()) {
    // A send may take only part: if 600 of 1000 bytes go out, sent becomes 600 and the next call
    // offers the last 400. MSG_NOSIGNAL makes a closed connection an EPIPE error instead of a
    // SIGPIPE.
    const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (wouldBlock(errno)) return;
      c.fd.reset();
      return;
    }
    c.sent += static_cast<size_t>(n);
  }
  c.out.clear();
  c.out.shrink_to_fit();
  ::shutdown(c.fd.get(), SHUT_WR);
  c.phase = Connection::Phase::kDraining;
  c.drainUntil = now + kDrainTime;
}

void LoopbackServer::State::beginStop() {
  listeners.clear();
  // Connections still receiving a request get no answer: the outcome is settled.
  std::erase_if(connections, [](const Connection& c) { return c.phase == Connection::Phase::kReading; });
}

void LoopbackServer::State::run() {
  bool stopping = false;
  std::vector<pollfd> fds;
  for (;;) {
    auto now = Clock::now();
    if (!stopping && stopRequested.load()) {
      stopping = true;
      beginStop();
    }
    if (stopping && (connections.empty() || now >= graceEnd)) return;

    Clock::time_point next = now + std::chrono::hours(1);
    if (stopping) next = std::min(next, graceEnd);
    for (const auto& c : connections) next = std::min(next, c.deadline(options));
    const bool accepting = !stopping && connections.size() < options.maxConnections && now >= acceptPausedUntil;
    if (!stopping && !accepting) next = std::min(next, std::max(now, acceptPausedUntil));

    fds.clear();
    fds.push_back({wake.get(), POLLIN, 0});
    if (accepting) {
      for (const auto& l : listeners) fds.push_back({l.get(), POLLIN, 0});
    }
    const size_t firstConnection = fds.size();
    for (const auto& c : connections) {
      fds.push_back({c.fd.get(), static_cast<short>(c.phase == Connection::Phase::kWriting ? POLLOUT : POLLIN), 0});
    }
    // The cast cuts off fractions, so 1 is added: 2.7 ms left gives 2 + 1 = 3, not a wake-up just
    // before the deadline. The clamp keeps an overdue deadline from becoming a negative timeout,
    // which poll takes as no limit.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::clamp<long long>(wait, 0, 3600000)));
    if (ready < 0 && errno != EINTR) return;
    now = Clock::now();

    for (size_t i = 1; i < firstConnection; ++i) {
      if (fds[i].revents != 0) acceptAll(fds[i].fd, now);
    }
    // fds was built from connections in the same order, and acceptAll has only appended since;
    // removal waits until the end of the pass to keep this pairing. With the wake descriptor and
    // two listeners firstConnection is 3, so fds[3] belongs to connections[0]. Connections
    // accepted in this pass have no entry yet.
    for (size_t i = 0; i + firstConnection < fds.size(); ++i) {
      Connection& c = connections[i];
      const short revents = fds[i + firstConnection].revents;
      if (revents == 0 || !c.fd) continue;
      if (c.phase == Connection::Phase::kWriting) {
        if (revents & (POLLOUT | POLLERR | POLLHUP)) onWritable(c, now);
      } else {
        onReadable(c, now);
      }
    }
    // Runs after the sockets were served, so a head that arrived in time for this pass is answered
    // rather than timed out.
    for (auto& c : connections) {
      if (!c.fd || now < c.deadline(options)) continue;
      if (c.phase == Connection::Phase::kReading) {
        respond(c, formatErrorResponse(408), now);  // headers too slow: say so, then close
        if (c.phase == Connection::Phase::kWriting) c.fd.reset();
      } else {
        c.fd.reset();
      }
    }
    std::erase_if(connections, [](const Connection& c) { return !c.fd; });
  }
}

LoopbackServer::LoopbackServer(LoopbackServerOptions options, Handler handler) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.options = options;
  s.handler = std::move(handler);
  LoopbackListeners open = openLoopbackListeners(options.port);
  s.listeners = std::move(open.fds);
  s.ipv6 = open.ipv6;
  s.port = open.port;
  s.wake = Fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  if (!s.wake) throw support::Error("eventfd: " + systemMessage(errno));
  s.thread = std::thread([&s] { s.run(); });
}

LoopbackServer::~LoopbackServer() { shutdown(std::chrono::milliseconds(0)); }

int LoopbackServer::port() const { return state_->port; }

bool LoopbackServer::listensOnIpv6() const { return state_->ipv6; }

// Must not be called from the handler, which runs on the thread joined here. A second caller waits
// on the mutex until the first has joined, then returns; its grace is ignored.
void LoopbackServer::shutdown(std::chrono::milliseconds grace) {
  State& s = *state_;
  const std::lock_guard<std::mutex> guard(s.stopMutex);
  if (s.stopped) return;
  s.stopped = true;
  // Order matters: the loop reads graceEnd only after it has seen stopRequested, so the store
  // publishes it without a lock.
  s.graceEnd = Clock::now() + grace;
  s.stopRequested.store(true);
  // An eventfd write carries an eight-byte integer, hence the type. It ends a poll that could
  // otherwise sleep for up to an hour.
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(s.wake.get(), &one, sizeof one);
  if (s.thread.joinable()) s.thread.join();
}

}  // namespace velmora::net
