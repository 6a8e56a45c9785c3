#pragma once
// Starting child processes with posix_spawn, without a shell unless one is
// named in argv: detached (the browser opener), waited for on our own streams
// (the text editor), and fed on a standard-input pipe while being waited for,
// killed on cancellation (the watch hook).

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/cancel.h"

namespace velmora::support {

// How a child process ended.
struct ExitStatus {
  int code = 0;            // the exit status, when it exited
  int signal = 0;          // the signal that ended it, or 0 when it exited
  bool cancelled = false;  // it was killed because the context was cancelled

  bool success() const noexcept { return signal == 0 && code == 0; }
  // "exit status 3", or "signal: " and the signal's description in lower case
  // ("signal: killed", "signal: terminated").
  std::string describe() const;
  // The status as a shell reports it: the exit status, or 128 + the signal.
  int shellStatus() const noexcept { return signal != 0 ? 128 + signal : code; }
};

// The environment a started program gets: "NAME=value" entries, or nullopt for ours.
using Environment = std::optional<std::vector<std::string>>;

// What spawn starts, and with which streams.
struct SpawnOptions {
  // The program and its arguments; argv[0] is looked up on PATH unless it holds a '/'.
  std::vector<std::string> argv;
  // "NAME=value" entries of the child's environment; nullptr: ours.
  const std::vector<std::string>* environment = nullptr;
  // The descriptors the child gets as its standard input, output and error; -1 keeps ours.
  int input = -1;
  int output = -1;
  int error = -1;
  // The child leads a new process group (so that the group can be killed as one).
  bool ownProcessGroup = false;
};

// Starts a child with an empty signal mask and SIGINT, SIGTERM and SIGPIPE at
// their defaults; returns its process ID, which waitFor must reap. Throws
// Error "exec \"name\": executable file not found in $PATH" (or another
// reason) when it cannot be started.
pid_t spawn(const SpawnOptions& options);

// Waits for the child to end and reaps it.
ExitStatus waitFor(pid_t pid);

// Starts argv[0] with the given arguments and does not wait for it: its standard
// streams are /dev/null. Throws Error when the program cannot be started.
void spawnDetached(const std::vector<std::string>& argv, const Environment& environment = std::nullopt);

// Runs argv on our standard input, output and error and waits for it to end; our
// buffered output (std::cout, std::cerr, C stdio) is flushed first so that it
// comes before the child's. Throws Error when the program cannot be started.
ExitStatus spawnAndWait(const std::vector<std::string>& argv, const Environment& environment = std::nullopt);

// Runs argv in a process group of its own on our standard output and error,
// writes input to its standard input (then closes it) while waiting for it to
// end, and reaps it. A child that stops reading, or never reads, ends the input
// without an error. Our buffered output is flushed first. When the context is
// cancelled while the child runs, its whole process group is killed (SIGKILL)
// and the result says cancelled. Throws Error when the context is cancelled
// before the start or the program cannot be started.
ExitStatus spawnWithInput(const std::vector<std::string>& argv, std::string_view input, const Context& context,
                          const Environment& environment = std::nullopt);

}  // namespace velmora::support
