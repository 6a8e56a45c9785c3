#include "doubles/proxy_double.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string_view>

namespace velmora::doubles {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

void sendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// A connection to host:port on the loopback, or -1.
int connectTo(const std::string& host, const std::string& port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  const std::string ip = host == "localhost" ? "127.0.0.1" : host;
  if (inet_pton(AF_INET, ip.c_str(), &address.sin_addr) != 1) return -1;
  try {
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port)));
  } catch (const std::exception&) {
    return -1;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

ProxyDouble::ProxyDouble() {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 64) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("proxy double: cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

ProxyDouble::~ProxyDouble() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  close(listener_);
  std::vector<std::thread> connections;
  {
    const std::lock_guard lock(mutex_);
    for (const int fd : sockets_) shutdown(fd, SHUT_RDWR);
    connections.swap(connections_);
  }
  for (auto& t : connections) t.join();
  for (const int fd : sockets_) close(fd);
}

std::string ProxyDouble::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> ProxyDouble::requestLines() const {
  const std::lock_guard lock(mutex_);
  return lines_;
}

int ProxyDouble::track(int fd) {
  const std::lock_guard lock(mutex_);
  sockets_.push_back(fd);
  return fd;
}

void ProxyDouble::acceptLoop() {
  while (!stopping_) {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (stopping_) return;
      continue;
    }
    const std::lock_guard lock(mutex_);
    sockets_.push_back(client);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void ProxyDouble::serve(int client) {
  std::string received;
  char buffer[16384];
  std::size_t headEnd = std::string::npos;
  while ((headEnd = received.find("\r\n\r\n")) == std::string::npos && received.size() < kMaxHead) {
    const ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    received.append(buffer, static_cast<std::size_t>(n));
  }
  if (headEnd == std::string::npos) return;
  const std::string line = received.substr(0, received.find("\r\n"));
  {
    const std::lock_guard lock(mutex_);
    lines_.push_back(line);
  }
  const auto sp1 = line.find(' ');
  const auto sp2 = line.find(' ', sp1 + 1);
  const std::string method = line.substr(0, sp1);
  const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string version = line.substr(sp2 + 1);
  const std::string badGateway = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

  if (method == "CONNECT") {
    const auto colon = target.rfind(':');
    const int server = colon == std::string::npos ? -1 : connectTo(target.substr(0, colon), target.substr(colon + 1));
    if (server < 0) return sendAll(client, badGateway);
    track(server);
    sendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    sendAll(server, std::string_view(received).substr(headEnd + 4));
    return relay(client, server);
  }

  // Absolute form: the request goes on in origin form, and the connection closes after its answer.
  if (!target.starts_with("http://")) return sendAll(client, badGateway);
  const auto slash = target.find('/', 7);
  const std::string authority = target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
  const std::string path = slash == std::string::npos ? "/" : target.substr(slash);
  const auto colon = authority.rfind(':');
  const int server = connectTo(authority.substr(0, colon), colon == std::string::npos ? "80" : authority.substr(colon + 1));
  if (server < 0) return sendAll(client, badGateway);
  track(server);
  std::string head = method + " " + path + " " + version + "\r\n";
  std::string_view fields = std::string_view(received).substr(line.size() + 2, headEnd + 2 - line.size() - 2);
  while (!fields.empty()) {
    const auto end = fields.find("\r\n");
    const std::string_view field = fields.substr(0, end);
    fields.remove_prefix(std::min(fields.size(), end + 2));
    const std::string name = lower(field.substr(0, field.find(':')));
    if (name == "connection" || name == "proxy-connection" || name == "keep-alive") continue;
    head += std::string(field) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  sendAll(server, head);
  sendAll(server, std::string_view(received).substr(headEnd + 4));
  relay(client, server);
}

// Copies bytes both ways until both sides have finished sending.
void ProxyDouble::relay(int client, int server) {
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  bool open[2] = {true, true};
  char buffer[65536];
  while (open[0] || open[1]) {
    if (poll(fds, 2, 30000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (!open[i] || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        open[i] = false;
        fds[i].events = 0;
        shutdown(fds[1 - i].fd, SHUT_WR);
        // An answer that ended with its connection ends the request's too.
        if (i == 1) return;
        continue;
      }
      sendAll(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace velmora::doubles
