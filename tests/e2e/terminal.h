#pragma once
// A shell in a pseudo-terminal of its own (a tmux server on a private socket),
// typed into key by key and read back as the screen shows it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace velmora::e2e {

// text in single quotes for sh.
inline std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a command line through sh and returns its standard output.
inline std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// True when program is on the PATH.
inline bool installed(const std::string& program) {
  return std::system(("command -v " + shellQuoted(program) + " >/dev/null 2>&1").c_str()) == 0;
}

class Terminal {
 public:
  // Starts command (an sh command line) in directory dir on a 160x40 screen.
  Terminal(const std::string& dir, const std::string& command) : socket_(dir + "/tmux.sock") {
    tmux("-f /dev/null new-session -d -x 160 -y 40 -c " + shellQuoted(dir) + " " + shellQuoted(command));
  }
  ~Terminal() { tmux("kill-server"); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Types text as it is.
  void type(const std::string& text) const { tmux("send-keys -l -- " + shellQuoted(text)); }
  // Presses a key by its tmux name: Tab, Enter, C-u.
  void press(const std::string& key) const { tmux("send-keys " + key); }
  // The screen as text, one line per row.
  std::string screen() const { return commandOutput("tmux -S " + shellQuoted(socket_) + " capture-pane -p"); }

  // Waits until the screen holds one of the texts and returns the screen then,
  // or the last one seen after the time-out.
  std::string waitFor(const std::vector<std::string>& texts,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::string shown = screen();
      for (const std::string& text : texts) {
        if (shown.find(text) != std::string::npos) return shown;
      }
      if (std::chrono::steady_clock::now() > end) return shown;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  void tmux(const std::string& arguments) const {
    commandOutput("tmux -S " + shellQuoted(socket_) + " " + arguments + " 2>/dev/null");
  }

  std::string socket_;
};

}  // namespace velmora::e2e
