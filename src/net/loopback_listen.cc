#include "net/loopback_listen.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>

#include "support/error.h"

namespace velmora::net {

std::string systemMessage(int errnum) {
  std::string text = std::strerror(errnum);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

namespace {

using support::Fd;

// Opens a listener on the loopback address of family; nullopt when the host has
// no such address family or address (no IPv6 loopback), throws otherwise.
std::optional<Fd> listenLoopback(int family, int port, int& boundPort) {
  const std::string shown = family == AF_INET ? "127.0.0.1:" + std::to_string(port) : "[::1]:" + std::to_string(port);
  const auto fail = [&](const char* step, int errnum) {
    return support::Error("listen tcp " + shown + ": " + step + ": " + systemMessage(errnum));
  };
  Fd fd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd) {
    if (family == AF_INET6 && errno == EAFNOSUPPORT) return std::nullopt;
    throw fail("socket", errno);
  }
  // SO_REUSEADDR lets a sign-in right after another bind while the old
  // connections sit in TIME_WAIT. No SO_REUSEPORT: nobody may share the port.
  const int yes = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_storage address{};
  socklen_t length;
  if (family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&address);
    in->sin_family = AF_INET;
    in->sin_port = htons(static_cast<uint16_t>(port));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof(sockaddr_in);
  } else {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<uint16_t>(port));
    in6->sin6_addr = in6addr_loopback;
    length = sizeof(sockaddr_in6);
  }
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
    if (family == AF_INET6 && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT)) return std::nullopt;
    throw fail("bind", errno);
  }
  if (::listen(fd.get(), SOMAXCONN) != 0) throw fail("listen", errno);
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    boundPort = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&address)->sin_port
                                        : reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return fd;
}

}  // namespace

LoopbackListeners openLoopbackListeners(int requested) {
  // With port 0 the IPv4 listener picks the port and IPv6 takes the same one,
  // which another program may hold on ::1 only: then try another port.
  for (int attempt = 1;; ++attempt) {
    int port = requested;
    LoopbackListeners open;
    try {
      open.fds.push_back(std::move(*listenLoopback(AF_INET, port, port)));
      if (auto v6 = listenLoopback(AF_INET6, port, port)) open.fds.push_back(std::move(*v6));
    } catch (const support::Error&) {
      if (requested != 0 || attempt == 5) throw;
      continue;
    }
    open.ipv6 = open.fds.size() == 2;
    open.port = port;
    return open;
  }
}

}  // namespace velmora::net
