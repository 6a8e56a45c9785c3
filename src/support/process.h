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

}  // namespace velmora::support
