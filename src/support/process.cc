#include "support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>
#include <utility>

#include "support/error.h"
#include "support/quote.h"

extern char** environ;

namespace velmora::support {
namespace {

// Owns the spawn attributes and file actions so every exit path releases them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() { close(); }
  int get() const noexcept { return fd_; }
  void close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

std::string lowerFirst(std::string text) {
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

std::string errnoText(int error) { return lowerFirst(std::strerror(error)); }

Error startFailure(const std::string& name, int error) {
  if (error == ENOENT && name.find('/') == std::string::npos) {
    return Error("exec " + quote(name) + ": executable file not found in $PATH");
  }
  return Error("exec " + quote(name) + ": " + errnoText(error));
}

// Writes pending C++ and C output, so that it reaches a shared stream before
// anything the child writes there.
void flushOurOutput() {
  std::cout.flush();
  std::cerr.flush();
  std::clog.flush();
  std::fflush(stdout);
  std::fflush(stderr);
}

Descriptor openEvent() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw Error("creating event descriptor: " + errnoText(errno));
  return Descriptor(fd);
}

void signalEvent(int fd) noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(fd, &one, sizeof one);
}

// Blocks SIGPIPE on this thread while a child's input is written, so that a
// child that closed its end makes write fail with EPIPE instead of ending us;
// a SIGPIPE raised meanwhile is taken off again.
class QuietSigpipe {
 public:
  QuietSigpipe() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~QuietSigpipe() {
    if (!wasPending_) {
      const timespec zero{};
      while (sigtimedwait(&pipe_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  QuietSigpipe(const QuietSigpipe&) = delete;
  QuietSigpipe& operator=(const QuietSigpipe&) = delete;

 private:
  sigset_t pipe_;
  sigset_t previous_;
  bool wasPending_ = false;
};

// Feeds a child's standard input from a non-blocking pipe end.
class InputFeed {
 public:
  InputFeed(Descriptor pipe, std::string_view input) : pipe_(std::move(pipe)), input_(input) {
    if (input_.empty()) pipe_.close();
  }
  int descriptor() const noexcept { return pipe_.get(); }
  // Writes what the pipe takes now; the pipe is closed when all is written or
  // the child no longer reads (EPIPE), which is no failure.
  void writeSome() {
    while (pipe_.get() >= 0) {
      const ssize_t n = ::write(pipe_.get(), input_.data() + written_, input_.size() - written_);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n < 0) {
        pipe_.close();
        return;
      }
      written_ += static_cast<std::size_t>(n);
      if (written_ == input_.size()) pipe_.close();
    }
  }
  void stop() noexcept { pipe_.close(); }

 private:
  Descriptor pipe_;
  std::string_view input_;
  std::size_t written_ = 0;
};

}  // namespace

std::string ExitStatus::describe() const {
  if (signal == 0) return "exit status " + std::to_string(code);
  const char* text = sigdescr_np(signal);
  return "signal: " + (text != nullptr ? lowerFirst(text) : "signal " + std::to_string(signal));
}

pid_t spawn(const SpawnOptions& options) {
  if (options.argv.empty()) throw Error("spawn: no program given");
  SpawnSetup setup;
  const int streams[] = {options.input, options.output, options.error};
  for (int target = 0; target < 3; ++target) {
    if (streams[target] >= 0) posix_spawn_file_actions_adddup2(&setup.actions, streams[target], target);
  }
  // Our signal watcher blocks SIGINT and SIGTERM and we ignore SIGPIPE; the
  // child gets a clean slate.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&setup.attr, 0);
  }
  posix_spawnattr_setflags(&setup.attr, flags);

  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> vars;
  std::vector<char*> envp;
  if (options.environment != nullptr) {
    vars = *options.environment;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
  }
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &setup.actions, &setup.attr, argv.data(),
                              options.environment != nullptr ? envp.data() : environ);
  if (rc != 0) throw startFailure(options.argv[0], rc);
  return pid;
}

ExitStatus waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("waiting for child " + std::to_string(pid) + ": " + errnoText(errno));
  }
  ExitStatus result;
  if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  } else {
    result.code = WEXITSTATUS(status);
  }
  return result;
}

void spawnDetached(const std::vector<std::string>& argv, const Environment& environment) {
  if (argv.empty()) throw Error("spawn: no program given");
  // The child must not write into our output (a pipe a caller reads to its end
  // would stay open as long as the child lives) nor read our input.
  const Descriptor null(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (null.get() < 0) throw Error("exec " + quote(argv[0]) + ": opening /dev/null: " + errnoText(errno));
  spawn({.argv = argv,
         .environment = environment ? &*environment : nullptr,
         .input = null.get(),
         .output = null.get(),
         .error = null.get()});
}

ExitStatus spawnAndWait(const std::vector<std::string>& argv, const Environment& environment) {
  flushOurOutput();
  return waitFor(spawn({.argv = argv, .environment = environment ? &*environment : nullptr}));
}

ExitStatus spawnWithInput(const std::vector<std::string>& argv, std::string_view input, const Context& context,
                          const Environment& environment) {
  if (argv.empty()) throw Error("spawn: no program given");
  if (context.cancelled()) throw Error("exec " + quote(argv[0]) + ": cancelled before the start");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw Error("creating input pipe: " + errnoText(errno));
  Descriptor readEnd(ends[0]), writeEnd(ends[1]);
  const Descriptor exited = openEvent(), cancelled = openEvent();
  flushOurOutput();
  const pid_t pid = spawn({.argv = argv,
                           .environment = environment ? &*environment : nullptr,
                           .input = readEnd.get(),
                           .ownProcessGroup = true});
  readEnd.close();
  fcntl(writeEnd.get(), F_SETFL, O_NONBLOCK);
  InputFeed feed(std::move(writeEnd), input);

  // The watcher learns of the end without reaping: until waitFor below, the
  // child's process ID, and so its group's, cannot be taken by another process.
  std::thread watcher;
  try {
    watcher = std::thread([pid, fd = exited.get()] {
      siginfo_t info;
      while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
      }
      signalEvent(fd);
    });
  } catch (const std::system_error& e) {
    kill(-pid, SIGKILL);
    waitFor(pid);
    throw Error(std::string("starting the child's watcher: ") + e.what());
  }
  const Context::Subscription subscription = context.onCancel([fd = cancelled.get()] { signalEvent(fd); });

  bool killed = false;
  {
    const QuietSigpipe quiet;
    for (bool running = true; running;) {
      pollfd fds[3];
      nfds_t n = 0;
      fds[n++] = {exited.get(), POLLIN, 0};
      if (!killed) fds[n++] = {cancelled.get(), POLLIN, 0};
      if (feed.descriptor() >= 0) fds[n++] = {feed.descriptor(), POLLOUT, 0};
      if (poll(fds, n, -1) < 0) {
        if (errno == EINTR) continue;
        // Without poll the input cannot be written alongside the wait: the
        // child gets the end of its input, and the watcher's wait stands alone.
        break;
      }
      for (nfds_t i = 0; i < n; ++i) {
        if (fds[i].revents == 0) continue;
        if (fds[i].fd == exited.get()) {
          running = false;
        } else if (fds[i].fd == cancelled.get()) {
          // The whole group: a shell's own children die with it.
          kill(-pid, SIGKILL);
          killed = true;
          feed.stop();
        } else {
          feed.writeSome();
        }
      }
    }
  }
  feed.stop();
  watcher.join();
  ExitStatus status = waitFor(pid);
  status.cancelled = killed;
  return status;
}

}  // namespace velmora::support
