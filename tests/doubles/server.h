#pragma once
// A programmable HTTP server on 127.0.0.1 and an ephemeral port that records
// every request it receives; the base of the Graph, identity-platform and
// token-broker test doubles.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::doubles {

struct RecordedRequest {
  std::string method;
  std::string target;  // raw path and query exactly as sent
  std::string path;    // decoded path
  std::multimap<std::string, std::string> headers;  // names lower-cased
  std::string body;

  // The first value of a header (name in any case), or "" when absent.
  std::string header(const std::string& name) const;
  bool hasHeader(const std::string& name) const;
  // The raw query text after '?', or "".
  std::string query() const;
};

// The fields of an application/x-www-form-urlencoded body (or a query string);
// the first value of a repeated name wins.
std::map<std::string, std::string> parseForm(const std::string& body);

// The files of a server certificate and its private key (PEM).
struct Certificate {
  std::string certFile;
  std::string keyFile;
};

class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // port 0: a free port chosen by the system.
  explicit TestServer(int port = 0);
  // Serves HTTPS with the certificate, on a free port.
  explicit TestServer(const Certificate& certificate);
  virtual ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // Starts serving on 127.0.0.1 and the port (SO_REUSEADDR, never SO_REUSEPORT, so
  // a taken fixed port fails here); routes must be added before.
  void start();
  // Ends every delayed answer, closes the connections that clients keep open and
  // stops serving; returns at once when there is nothing to wait for.
  void stop();
  // Ends every delayed answer now (later ones are not delayed either) and waits
  // until each request received so far has been answered and recorded.
  void settle();
  int port() const { return port_; }
  // "http://127.0.0.1:PORT" ("https://" when serving HTTPS)
  std::string url() const;

  // Answers METHOD requests whose path matches the regular expression.
  void on(const std::string& method, const std::string& pathPattern, Handler handler);
  // Every request received so far, in arrival order: a routed one from the
  // moment its handler starts, before the handler answers, waits or resets.
  std::vector<RecordedRequest> requests() const;
  void clearRequests();

 protected:
  httplib::Server& server() { return *server_; }
  // In place of server().set_pre_routing_handler, which the server keeps for itself.
  void setPreRouting(httplib::Server::HandlerWithResponse handler);
  // Waits for wait, or less once the server settles or stops.
  void pause(std::chrono::milliseconds wait);

 private:
  void record();
  // Adds the request to requests_ and marks it recorded for this worker thread.
  void keep(const httplib::Request& req);

  std::unique_ptr<httplib::Server> server_;
  bool tls_ = false;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a request answered, or delays ended
  std::vector<RecordedRequest> requests_;
  std::size_t inFlight_ = 0;  // requests routed but not yet answered
  bool released_ = false;     // no more delays
  httplib::Server::HandlerWithResponse preRouting_;
};

}  // namespace velmora::doubles
