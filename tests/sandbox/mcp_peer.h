#pragma once
// An MCP server process spoken to as a client does: a line written to its
// standard input at a time, each message it prints read as it comes (with a
// time bound), its input closed when the test chooses.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/fd.h"
#include "support/process.h"

namespace velmora::sandbox::testing {

class McpPeer {
 public:
  // Starts binary with args in an environment of PATH, LANG and env.
  McpPeer(const std::string& binary, const std::vector<std::string>& args,
          const std::map<std::string, std::string>& env = {}) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that is gone is a failed write, not the end of the test
    std::map<std::string, std::string> vars{
        {"PATH", std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};
    for (const auto& [k, v] : env) vars[k] = v;
    std::vector<std::string> environment;
    for (const auto& [k, v] : vars) environment.push_back(k + "=" + v);
    int in[2];
    int out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    support::Fd childIn(in[0]);
    support::Fd childOut(out[1]);
    toServer_ = support::Fd(in[1]);
    fromServer_ = support::Fd(out[0]);
    std::vector<std::string> argv{binary};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_ = support::spawn({.argv = argv, .environment = &environment, .input = childIn.get(), .output = childOut.get()});
  }
  ~McpPeer() {
    toServer_.reset();
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      support::waitFor(pid_);
    }
  }
  McpPeer(const McpPeer&) = delete;
  McpPeer& operator=(const McpPeer&) = delete;

  void send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = write(toServer_.get(), text.data() + at, text.size() - at);
      if (n <= 0) {
        ADD_FAILURE() << "the server no longer reads its input";
        return;
      }
      at += static_cast<std::size_t>(n);
    }
  }
  void send(const char* line) { send(std::string(line)); }
  void send(const json::Value& message) {
    std::string line;
    json::Writer(line).writeValue(message);
    send(line);
  }
  void closeInput() { toServer_.reset(); }
  void sendSignal(int number) const { kill(pid_, number); }

  // The next message printed, waiting at most timeout; nullopt when none came
  // (or the output ended).
  std::optional<json::Value> next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
        const std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        json::Value v;
        try {
          json::decode(line, v);
        } catch (const std::exception&) {
          ADD_FAILURE() << "standard output carries a line that is not JSON: " << line;
        }
        return v;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (ended_ || left.count() <= 0) return std::nullopt;
      pollfd fd{fromServer_.get(), POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(fromServer_.get(), chunk, sizeof chunk);
      if (n <= 0) {
        ended_ = true;
      } else {
        buffer_.append(chunk, static_cast<std::size_t>(n));
      }
    }
  }

  // Messages until the answer to id (a response, not a request of the
  // server's); the ones before it are appended to before. A failure, and a
  // null value, when it does not come.
  json::Value answerTo(const json::Value& id, std::vector<json::Value>* before = nullptr) {
    while (std::optional<json::Value> m = next()) {
      if (m->is<json::Object>() && m->as<json::Object>().count("method") == 0 &&
          m->as<json::Object>().count("id") != 0 && m->as<json::Object>().at("id") == id)
        return *m;
      if (before != nullptr) before->push_back(std::move(*m));
    }
    std::string shown;
    json::Writer(shown).writeValue(id);
    ADD_FAILURE() << "no answer to the request " << shown;
    return nullptr;
  }

  // The next message that has this method (a request or notification of the
  // server's); the ones before it are appended to before.
  json::Value nextWithMethod(const std::string& method, std::vector<json::Value>* before = nullptr) {
    while (std::optional<json::Value> m = next()) {
      if (m->is<json::Object>() && m->as<json::Object>().count("method") != 0 &&
          m->as<json::Object>().at("method") == json::Value(method))
        return *m;
      if (before != nullptr) before->push_back(std::move(*m));
    }
    ADD_FAILURE() << "no " << method << " came";
    return nullptr;
  }

  // Closes the input, reads what is left until the output ends, and waits for
  // the exit: the exit status (128 + a signal), and the messages in rest.
  int finish(std::vector<json::Value>* rest = nullptr, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    closeInput();
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
      std::optional<json::Value> m =
          next(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
      if (!m) break;
      if (rest != nullptr) rest->push_back(std::move(*m));
    }
    if (!ended_) {
      ADD_FAILURE() << "the server did not end its output after its input ended";
      return -1;
    }
    const support::ExitStatus status = support::waitFor(pid_);
    pid_ = -1;
    return status.shellStatus();
  }

 private:
  pid_t pid_ = -1;
  support::Fd toServer_;
  support::Fd fromServer_;
  std::string buffer_;
  bool ended_ = false;
};

}  // namespace velmora::sandbox::testing
