#pragma once
// A raw TCP client socket to a loopback port, for tests that send what no HTTP
// library would.

#include <netinet/in.h>

#include <chrono>
#include <optional>
#include <vector>

namespace velmora::doubles {

// Connects to 127.0.0.1 (AF_INET) or ::1 (AF_INET6) on port, with receives bounded
// by recvTimeout; the connected descriptor, or -1 when the connection failed.
int connectLoopback(int family, int port, std::chrono::seconds recvTimeout);

// This host's IPv4 addresses outside 127.0.0.0/8 (none inside a private
// network namespace); nothing when the host's addresses cannot be read.
std::optional<std::vector<sockaddr_in>> otherIpv4Addresses();

// One TCP connection attempt to address at port, closed at once: connect's
// return code and the errno it left.
struct ConnectAttempt {
  int rc;
  int err;
};
ConnectAttempt tryConnect(sockaddr_in address, int port);

}  // namespace velmora::doubles
