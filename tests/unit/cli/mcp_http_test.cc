/*
 * Runs the MCP HTTP server on a thread inside the test and checks when a session ends: when room
 * is needed for a new one, or after it has gone unused too long. InProcess starts the server,
 * learns its port and token through onServing, and sends raw HTTP requests to it. A test gets
 * session ids from open() and passes them to list(), where 200 means the session is alive and 404
 * means it is gone.
 */
#include "cli/mcp_http.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "doubles/loopback_socket.h"

namespace velmora::cli {
namespace {

using namespace std::chrono_literals;

// Tools enough to open sessions with: none.
class NoTools final : public McpTools {
 public:
  json::Value list() const override { return json::Object{{"tools", json::Array{}}}; }
  json::Value call(const std::string&, const json::Object&, McpCall&) const override { return json::Object{}; }
};

// serveMcpHttp on a thread of the test, stopped by cancelling its context.
class InProcess {
 public:
  explicit InProcess(McpHttpOptions options) {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char dir[] = "/tmp/mcp-http-test-XXXXXX";
    dir_ = ::mkdtemp(dir);
    settings_.configPath = dir_ + "/config.json";
    settings_.version = "test";
    options.tools = std::make_shared<NoTools>();
    std::promise<void> serving;
    options.onServing = [&](int port, const std::string& tokenFile) {
      port_ = port;
      std::ifstream in(tokenFile);
      std::getline(in, token_);
      // port_ and token_ are set before this signal and the constructor waits for it, so post()
      // finds both ready.
      serving.set_value();
    };
    thread_ = std::thread([this, options] { serveMcpHttp(settings_, options, context_, err_); });
    serving.get_future().wait();
  }
  // Cancelling must come before join(), which would otherwise wait on a running server. The thread
  // uses members of this object and the directory, so both must last until it has ended.
  ~InProcess() {
    context_.cancel();
    thread_.join();
    std::system(("rm -rf " + dir_).c_str());
  }

  // The status of a POST of body with the session id (if any); sets id when one comes back.
  int post(const std::string& body, std::string* id = nullptr, const std::string& session = "") {
    const std::string bytes = "POST /mcp HTTP/1.1\r\nHost: localhost:" + std::to_string(port_) +
                              "\r\nAuthorization: Bearer " + token_ +
                              "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n" +
                              (session.empty() ? "" : "Mcp-Session-Id: " + session + "\r\n") +
                              "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const int fd = doubles::connectLoopback(AF_INET, port_, std::chrono::seconds(10));
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    std::string got;
    char buf[4096];
    // The request asks for "Connection: close", so reading until the peer closes collects the
    // whole answer.
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got.append(buf, static_cast<size_t>(n));
    ::close(fd);
    if (id != nullptr) {
      // The 16 below is the length of "Mcp-Session-Id: "; the id runs from there to the line end.
      const auto at = got.find("Mcp-Session-Id: ");
      *id = at == std::string::npos ? "" : got.substr(at + 16, got.find("\r\n", at) - at - 16);
    }
    // "HTTP/1.1 " takes nine characters, so the three status digits start at index 9. An answer
    // too short to hold them gives 0.
    return got.size() > 12 ? std::stoi(got.substr(9, 3)) : 0;
  }
  std::string open() {
    std::string id;
    post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},)"
         R"("clientInfo":{"name":"t","version":"1"}}})",
         &id);
    return id;
  }
  int list(const std::string& session) { return post(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})", nullptr, session); }

 private:
  std::string dir_;
  commands::Settings settings_;
  support::Context context_;
  std::ostringstream err_;
  std::thread thread_;
  int port_ = 0;
  std::string token_;
};

TEST(McpHttpSessions, TheLeastRecentlyUsedMakesRoom) {
  McpHttpOptions options;
  options.maxSessions = 2;
  InProcess server(options);
  const std::string a = server.open();
  const std::string b = server.open();
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(server.list(a), 200);  // b is now the one used longest ago
  // With a limit of two, the third session is admitted and b is dropped for it.
  const std::string c = server.open();
  EXPECT_EQ(server.list(b), 404);
  EXPECT_EQ(server.list(a), 200);
  EXPECT_EQ(server.list(c), 200);
}

TEST(McpHttpSessions, AnUnusedSessionEnds) {
  McpHttpOptions options;
  options.sessionIdle = 300ms;
  InProcess server(options);
  const std::string kept = server.open();
  const std::string left = server.open();
  // Four rounds last at least 400 ms, so both sessions grow older than the limit, but only the
  // unused one may end.
  for (int i = 0; i < 4; ++i) {
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(server.list(kept), 200);  // used every 100 ms, never idle for 300
  }
  EXPECT_EQ(server.list(left), 404);
  EXPECT_EQ(server.list(kept), 200);
}

}  // namespace
}  // namespace velmora::cli
