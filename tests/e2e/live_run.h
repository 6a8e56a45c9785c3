#pragma once
// A run of the binary that the test talks to while it goes on: its standard
// output is read line by line as the lines come (through a pipe, or from a
// file it writes to), signals are sent to it, and at the end its exit status
// and the rest of its output are collected.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "support/error.h"
#include "support/process.h"

namespace velmora::e2e {

class LiveRun {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts sandbox.binary with args and the sandbox's environment (as
  // Sandbox::run builds it) on an empty standard input; standard output goes
  // into a pipe, or into the file outputPath when it is not empty.
  LiveRun(const Sandbox& sandbox, const std::vector<std::string>& args, const std::string& outputPath = "")
      : binary_(sandbox.binary), args_(args), config_(configBefore(sandbox)) {
    std::map<std::string, std::string> vars{
        {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"},
        {"HOME", sandbox.home()},
        {"VELMORA_CONFIG", sandbox.configPath()},
        {"LANG", "C.UTF-8"},
    };
    for (const auto& [k, v] : sandbox.env) vars[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : vars) envText.push_back(k + "=" + v);
    std::vector<std::string> argv{sandbox.binary};
    argv.insert(argv.end(), args.begin(), args.end());

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int target = out[1];
    if (!outputPath.empty()) target = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::string failure;
    try {
      pid_ = support::spawn({.argv = argv, .environment = &envText, .input = null, .output = target, .error = err[1]});
    } catch (const support::Error& e) {
      failure = e.message();
    }
    close(null);
    close(out[1]);
    close(err[1]);
    if (target != out[1]) close(target);
    out_ = out[0];
    err_ = err[0];
    if (!outputPath.empty()) {
      // Nothing comes through the pipe; the lines are read from the file instead.
      close(out_);
      out_ = open(outputPath.c_str(), O_RDONLY | O_CLOEXEC);
      fromFile_ = true;
    }
    if (pid_ < 0) throw std::runtime_error("spawn failed: " + failure);
  }

  ~LiveRun() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      support::waitFor(pid_);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }
  LiveRun(const LiveRun&) = delete;
  LiveRun& operator=(const LiveRun&) = delete;

  pid_t pid() const { return pid_; }
  void signal(int number) const { kill(pid_, number); }

  // The next complete line of standard output without its line feed, waiting
  // for it at most timeout; nullopt when none came in time or the output ended.
  std::optional<std::string> nextLine(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
      if (const auto nl = pending_.find('\n'); nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        taken_ += pending_.substr(0, nl + 1);
        pending_.erase(0, nl + 1);
        return line;
      }
      if (Clock::now() >= deadline || !pump(deadline)) return std::nullopt;
    }
  }

  // Whether the process is still running (not reaped, not a zombie).
  bool running() const {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
  }

  // Waits at most timeout for the process to end and its standard output and
  // error to close (killing it when time runs out), and returns the exit status,
  // the output not yet taken by nextLine and the whole standard error.
  RunResult finish(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline && pump(deadline)) {
    }
    RunResult result;
    if (Clock::now() >= deadline) {
      closedInTime_ = false;
      kill(pid_, SIGKILL);
    }
    result.status = support::waitFor(pid_).shellStatus();
    pid_ = -1;
    if (fromFile_) readAvailable(out_, pending_);
    result.out = pending_;
    result.err = errText_;
    pending_.clear();
    RunResult whole = result;
    whole.out = taken_ + result.out;
    captureRun(binary_, args_, config_.get(), whole);
    return result;
  }

  // False when finish had to kill the process or its streams stayed open past the time.
  bool closedInTime() const { return closedInTime_; }

 private:
  // Reads what is there until the deadline; false once both streams are at
  // their end (for a file: once the process has ended and the file is read).
  bool pump(Clock::time_point deadline) {
    if (fromFile_) {
      const std::size_t before = pending_.size();
      readAvailable(out_, pending_);
      if (pending_.size() > before) return true;
      if (err_ >= 0) {
        pollfd fd{err_, POLLIN, 0};
        if (poll(&fd, 1, 20) > 0 && !readSome(err_, errText_)) {
          close(err_);
          err_ = -1;
        }
        return true;
      }
      if (!running()) {
        readAvailable(out_, pending_);
        return false;
      }
      usleep(20000);
      return true;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (out_ >= 0) fds[n++] = {out_, POLLIN, 0};
    if (err_ >= 0) fds[n++] = {err_, POLLIN, 0};
    if (n == 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (poll(fds, n, static_cast<int>(std::max<long long>(left, 0))) <= 0) return true;
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const bool isOut = fds[i].fd == out_;
      if (!readSome(fds[i].fd, isOut ? pending_ : errText_)) {
        close(fds[i].fd);
        (isOut ? out_ : err_) = -1;
      }
    }
    return true;
  }

  static bool readSome(int fd, std::string& sink) {
    char buffer[65536];
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    sink.append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  static void readAvailable(int fd, std::string& sink) {
    while (readSome(fd, sink)) {
    }
  }

  std::string binary_;
  std::vector<std::string> args_;
  std::unique_ptr<std::string> config_;  // as the run started, for the capture
  std::string taken_;                    // the lines nextLine has handed out
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool fromFile_ = false;
  bool closedInTime_ = true;
  std::string pending_;
  std::string errText_;
};

}  // namespace velmora::e2e
