#pragma once
// A proxy on 127.0.0.1 as corporate networks have them: CONNECT opens a tunnel
// (for https:// URLs), and a request in absolute form ("GET http://host:port/path")
// is forwarded to its host, one request per connection. It records the request
// line of everything it was asked.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::doubles {

class ProxyDouble {
 public:
  ProxyDouble();  // listens on a free port at once
  ~ProxyDouble();
  ProxyDouble(const ProxyDouble&) = delete;
  ProxyDouble& operator=(const ProxyDouble&) = delete;

  // "http://127.0.0.1:PORT"
  std::string url() const;
  // The request lines received, in order ("CONNECT 127.0.0.1:4431 HTTP/1.1").
  std::vector<std::string> requestLines() const;

 private:
  void acceptLoop();
  void serve(int client);
  void relay(int client, int server);
  int track(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<int> sockets_;
  std::vector<std::string> lines_;
};

}  // namespace velmora::doubles
