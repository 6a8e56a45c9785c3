#include "doubles/server.h"

#include "support/url.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace velmora::doubles {
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(lower(name));
  return it == headers.end() ? std::string() : it->second;
}

bool RecordedRequest::hasHeader(const std::string& name) const { return headers.count(lower(name)) > 0; }

std::string RecordedRequest::query() const {
  const auto q = target.find('?');
  return q == std::string::npos ? std::string() : target.substr(q + 1);
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> form;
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
  // After routing, because the request body is read only then; still before the
  // answer is written, so a client never sees an answer before its request is recorded.
  server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    for (const auto& [k, v] : req.headers) r.headers.emplace(lower(k), v);
    r.body = req.body;
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(r));
  });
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
  if (thread_.joinable()) {
    server_->stop();
    thread_.join();
  }
}

std::string TestServer::url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void TestServer::on(const std::string& method, const std::string& pathPattern, Handler handler) {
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
