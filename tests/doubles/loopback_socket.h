#pragma once
// A raw TCP client socket to a loopback port, for tests that send what no HTTP
// library would.

#include <chrono>

namespace velmora::doubles {

// Connects to 127.0.0.1 (AF_INET) or ::1 (AF_INET6) on port, with receives bounded
// by recvTimeout; the connected descriptor, or -1 when the connection failed.
int connectLoopback(int family, int port, std::chrono::seconds recvTimeout);

}  // namespace velmora::doubles
