#include "doubles/server.h"

#include "support/url.h"

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace velmora::doubles {
namespace {

std::string lower(std::string s) {
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Whether this worker thread counted the request it is serving as in flight,
// and whether it has recorded it.
thread_local bool counted = false;
thread_local bool recorded = false;

// Shuts down every connection that the server accepted on localPort and that is
// still open (idle in keep-alive, most often, held by a client pool of this
// process): the server does not hand out its sockets, so they are found among the
// process's descriptors. The worker waiting on one then ends at once.
void shutDownConnections(int localPort) {
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) return;
  while (const dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    if (fd <= 2 || fd == dirfd(fds)) continue;
    sockaddr_in local{}, peer{};
    socklen_t size = sizeof local;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0 || local.sin_family != AF_INET) continue;
    size = sizeof peer;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) continue;
    if (ntohs(local.sin_port) == localPort) shutdown(fd, SHUT_RDWR);
  }
  closedir(fds);
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

// Tells an absent header from an empty one; header() returns an empty string for both.
bool RecordedRequest::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

std::string RecordedRequest::query() const {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> form;
  // emplace leaves an existing key alone, so the pairs a=1 and a=2 give a the value 1.
  for (auto& [name, value] : support::parseQuery(body)) form.emplace(std::move(name), std::move(value));
  return form;
}

TestServer::TestServer(int port) : server_(std::make_unique<httplib::Server>()), port_(port) { record(); }

TestServer::TestServer(const Certificate& certificate)
    : server_(std::make_unique<httplib::SSLServer>(certificate.certFile.c_str(), certificate.keyFile.c_str())),
      tls_(true) {
  record();
}

void TestServer::record() {
  server_->set_tcp_nodelay(true);
  server_->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      ++inFlight_;
      counted = true;
      recorded = false;
    }
    return preRouting_ ? preRouting_(req, res) : httplib::Server::HandlerResponse::Unhandled;
  });
  // A request that reached a route was recorded before its handler did anything
  // (see on); any other (refused before routing, or matching no route) is recorded
  // here, still before its answer is written. Either way a client never sees an
  // answer, a reset or a closed connection before its request is recorded.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    if (!recorded) keep(req);
    recorded = false;
    std::lock_guard lock(mutex_);
    if (counted) {
      counted = false;
      --inFlight_;
      changed_.notify_all();
    }
  });
}

void TestServer::keep(const httplib::Request& req) {
  RecordedRequest r;
  r.method = req.method;
  r.target = req.target;
  r.path = req.path;
  for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);
  r.body = req.body;
  std::lock_guard lock(mutex_);
  requests_.push_back(std::move(r));
  recorded = true;
}

void TestServer::setPreRouting(httplib::Server::HandlerWithResponse handler) { preRouting_ = std::move(handler); }

void TestServer::pause(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, wait, [this] { return released_; });
}

void TestServer::settle() {
  std::unique_lock lock(mutex_);
  released_ = true;
  changed_.notify_all();
  // Bounded, so that a request that never ends shows as a failed check instead of a hung test.
  changed_.wait_for(lock, std::chrono::seconds(30), [this] { return inFlight_ == 0; });
}

TestServer::~TestServer() { stop(); }

void TestServer::start() {
  if (!server_->is_valid()) throw std::runtime_error("test server: cannot use the certificate");
  if (port_ == 0) {
    port_ = server_->bind_to_any_port("127.0.0.1");
  } else if (!server_->bind_to_port("127.0.0.1", port_)) {
    port_ = -1;
  }
  if (port_ <= 0) throw std::runtime_error("test server: cannot listen on 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TestServer::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
  server_->stop();
  shutDownConnections(port_);
  thread_.join();
}

std::string TestServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void TestServer::on(const std::string& method, const std::string& pathPattern, Handler route) {
  // Recorded first (the body has been read by now), then answered.
  Handler handler = [this, route = std::move(route)](const httplib::Request& req, httplib::Response& res) {
    keep(req);
    route(req, res);
  };
  if (method == "GET") {
    server_->Get(pathPattern, std::move(handler));
  } else if (method == "POST") {
    server_->Post(pathPattern, std::move(handler));
  } else if (method == "PATCH") {
    server_->Patch(pathPattern, std::move(handler));
  } else if (method == "PUT") {
    server_->Put(pathPattern, std::move(handler));
  } else if (method == "DELETE") {
    server_->Delete(pathPattern, std::move(handler));
  } else {
    throw std::invalid_argument("test server: unsupported method " + method);
  }
}

std::vector<RecordedRequest> TestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void TestServer::clearRequests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace velmora::doubles
