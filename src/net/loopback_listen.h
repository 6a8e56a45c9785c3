#pragma once
// Listening sockets on the loopback addresses only (127.0.0.1, and ::1 when the
// host has it), shared by the loopback servers.

#include <string>
#include <vector>

#include "support/fd.h"

namespace velmora::net {

struct LoopbackListeners {
  std::vector<support::Fd> fds;  // non-blocking; 127.0.0.1 first, then ::1 if open
  int port = 0;
  bool ipv6 = false;
};

// Listens on port (0: a free one, the same on both addresses) with SO_REUSEADDR.
// Throws support::Error "listen tcp 127.0.0.1:8765: bind: address already in use"
// and the like; nothing is left open then.
LoopbackListeners openLoopbackListeners(int port);

// strerror's text starting in lower case, as our messages do.
std::string systemMessage(int errnum);

}  // namespace velmora::net
