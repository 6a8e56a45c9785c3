#pragma once
// Starting child processes with posix_spawn.

#include <string>
#include <vector>

namespace velmora::support {

// Starts argv[0] (looked up on PATH) with the given arguments and does not wait
// for it: its standard streams are /dev/null, its signal mask is empty and
// SIGINT, SIGTERM and SIGPIPE are back at their defaults. Throws Error when the
// program cannot be started.
void spawnDetached(const std::vector<std::string>& argv);

// Starts argv[0] (looked up on PATH unless it holds a slash) with the given
// arguments and our standard streams, its signal mask empty and SIGINT,
// SIGTERM and SIGPIPE at their defaults, and waits for it to end. Throws Error
// when it cannot be started ("exec: \"x\": executable file not found in
// $PATH"), exits with another status than 0 ("exit status 1") or is ended by a
// signal ("signal: killed").
void runAndWait(const std::vector<std::string>& argv);

}  // namespace velmora::support
