#include "support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "support/error.h"
#include "support/quote.h"

extern char** environ;

namespace velmora::support {
namespace {

// The system's text for errnum, starting in lower case.
std::string errorText(int errnum) {
  char buf[256];
  std::string text = strerror_r(errnum, buf, sizeof buf);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

// The lower-case name of a signal ("killed", "terminated"), or its number.
std::string signalName(int signal) {
  const char* name = strsignal(signal);
  if (name == nullptr) return std::to_string(signal);
  std::string text = name;
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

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

// The child gets an empty signal mask (our signal watcher blocks SIGINT and
// SIGTERM) and the default actions for the signals we handle or ignore.
void cleanSignals(SpawnSetup& setup) {
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

pid_t start(const std::vector<std::string>& argv, SpawnSetup& setup) {
  if (argv.empty()) throw Error("spawn: no program given");
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, pointers[0], &setup.actions, &setup.attr, pointers.data(), environ);
  if (rc == ENOENT && argv[0].find('/') == std::string::npos) {
    throw Error("exec: " + quote(argv[0]) + ": executable file not found in $PATH");
  }
  if (rc != 0) throw Error("exec: " + quote(argv[0]) + ": " + errorText(rc));
  return pid;
}

}  // namespace

void runAndWait(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  cleanSignals(setup);
  const pid_t pid = start(argv, setup);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw Error("wait: " + errorText(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) != 0) throw Error("exit status " + std::to_string(WEXITSTATUS(status)));
    return;
  }
  if (WIFSIGNALED(status)) throw Error(std::string("signal: ") + signalName(WTERMSIG(status)));
}

void spawnDetached(const std::vector<std::string>& argv) {
  SpawnSetup setup;
  // The child must not write into our output (a pipe a caller reads to its end
  // would stay open as long as the child lives) nor read our input.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  cleanSignals(setup);
  start(argv, setup);
}

}  // namespace velmora::support
