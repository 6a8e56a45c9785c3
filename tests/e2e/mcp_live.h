#pragma once
// `velmora mcp` as an agent's client talks to it: one line written at a time,
// each message the server prints read as it comes (with a time bound), so
// that what one answer gives (a cursor, a question to the user) can shape the
// next line.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "json/reader.h"
#include "json/value.h"
#include "support/process.h"

namespace velmora::e2e {

// A session of the binary (user.binary) with user's environment, args after "mcp".
class LiveSession {
 public:
  LiveSession(const TempHome& user, const std::vector<std::string>& args) {
    ::signal(SIGPIPE, SIG_IGN);  // a server that is gone is a failed write, not the end of the test
    std::vector<std::string> env{"PATH=" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
                                 "HOME=" + user.home(), "VELMORA_CONFIG=" + user.configPath(), "LANG=C.UTF-8"};
    for (const auto& [k, v] : user.env) env.push_back(k + "=" + v);
    std::vector<std::string> argv{user.binary, "mcp"};
    argv.insert(argv.end(), args.begin(), args.end());
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    pid_ = support::spawn({.argv = argv, .environment = &env, .input = in[0], .output = out[1], .error = 2});
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~LiveSession() {
    close(to_);
    close(from_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Writes one line to the server.
  void send(const std::string& line) {
    const std::string text = line + "\n";
    if (write(to_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) ADD_FAILURE() << "the server is gone";
  }

  // The next message the server writes (null after 30 s or at its end).
  json::Value next() {
    while (pending_.find('\n') == std::string::npos) {
      pollfd p{from_, POLLIN, 0};
      if (poll(&p, 1, 30000) <= 0) return json::Value();
      char buffer[65536];
      const ssize_t n = read(from_, buffer, sizeof buffer);
      if (n <= 0) return json::Value();
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
    const std::size_t end = pending_.find('\n');
    json::Value v;
    json::decode(pending_.substr(0, end), v);
    pending_.erase(0, end + 1);
    return v;
  }

  // Sends one line and returns the next message the server writes.
  json::Value ask(const std::string& line) {
    send(line);
    return next();
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string pending_;
};

}  // namespace velmora::e2e
