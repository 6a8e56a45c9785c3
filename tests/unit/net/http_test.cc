#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "doubles/graph_double.h"
#include "doubles/server.h"
#include "support/deadline.h"

namespace velmora::net {
namespace {

using namespace std::chrono_literals;

// Keeps connections open across many requests, as Graph does, and lets an idle
// pooled connection go after a second so that stopping the server is quick.
class KeepAliveServer : public doubles::TestServer {
 public:
  KeepAliveServer() {
    server().set_keep_alive_max_count(1000);
    server().set_keep_alive_timeout(1);
  }
};

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.set_header("X-Answer", "42");
      res.set_content("hello", "text/plain");
    });
    server_.on("POST", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 201;
      res.set_content(req.body, "application/json");
    });
    server_.on("DELETE", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 204;
    });
    server_.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    server_.on("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
      res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // drop the connection after the first chunk
        sink.write("{\"value\":[", 10);
        return true;
      });
    });
    server_.start();
  }

  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ports_.insert(req.remote_port);
  }
  size_t connections() {
    std::lock_guard lock(mutex_);
    return ports_.size();
  }

  KeepAliveServer server_;
  std::mutex mutex_;
  std::set<int> ports_;
};

TEST_F(HttpClientTest, SendsRequestsAndReadsAnswers) {
  struct Case {
    const char* name;
    Request request;
    long status;
    std::string body;
    std::string contentType;  // as received by the server
    std::string contentLength;  // as received; a body-less POST must say 0 (Graph answers 411 otherwise)
  };
  const std::string base = server_.url();
  const Case cases[] = {
      {"get without body", {"GET", base + "/echo", {{"Accept", "application/json"}}, std::nullopt}, 200, "hello", "",
       ""},
      {"post with JSON body",
       {"POST", base + "/echo", {{"Content-Type", "application/json"}}, std::string(R"({"a":1})")},
       201,
       R"({"a":1})",
       "application/json",
       "7"},
      {"post with body but no content type", {"POST", base + "/echo", {}, std::string("x=1")}, 201, "x=1", "", "3"},
      {"post without body", {"POST", base + "/echo", {}, std::nullopt}, 201, "", "", "0"},
      {"delete", {"DELETE", base + "/echo", {}, std::nullopt}, 204, "", "", ""},
  };
  HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    const Response r = client.send(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    const auto seen = server_.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.request.method);
    EXPECT_EQ(seen[0].header("Content-Type"), c.contentType);
    EXPECT_EQ(seen[0].header("Content-Length"), c.contentLength);
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
    for (const auto& [name, value] : c.request.headers) EXPECT_EQ(seen[0].header(name), value);
  }
}

TEST_F(HttpClientTest, ResponseHeadersAreFoundInAnyCase) {
  const Response r = HttpClient().send({"GET", server_.url() + "/echo", {}, std::nullopt});
  EXPECT_EQ(r.header("x-answer").value_or(""), "42");
  EXPECT_EQ(r.header("X-ANSWER").value_or(""), "42");
  EXPECT_FALSE(r.header("Retry-After").has_value());
}

TEST_F(HttpClientTest, ReusesOneConnectionAcrossRequestsAndClients) {
  HttpClient first;
  HttpClient second({5000ms, false, true});
  for (int i = 0; i < 10; ++i) {
    const HttpClient& client = i % 2 == 0 ? first : second;
    EXPECT_EQ(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}).status, 200);
  }
  EXPECT_EQ(connections(), 1u);
}

TEST_F(HttpClientTest, OneTransferServesRequestAfterRequestWithTheAnswersKeptApart) {
  HttpClient client;
  Transfer transfer;
  Response response;
  const std::string base = server_.url();
  const Request requests[] = {
      {"POST", base + "/echo", {{"Content-Type", "application/json"}}, std::string(20000, 'x')},
      {"GET", base + "/echo", {}, std::nullopt},
      {"DELETE", base + "/echo", {}, std::nullopt},
      {"GET", base + "/echo", {{"Accept", "text/plain"}}, std::nullopt},
  };
  const long wantStatus[] = {201, 200, 204, 200};
  const std::string wantBody[] = {std::string(20000, 'x'), "hello", "", "hello"};
  for (std::size_t i = 0; i < std::size(requests); ++i) {
    SCOPED_TRACE(i);
    client.send(requests[i], transfer, response);
    EXPECT_EQ(response.status, wantStatus[i]);
    EXPECT_EQ(response.body, wantBody[i]);
    EXPECT_EQ(response.header("X-Answer").has_value(), wantStatus[i] == 200);
  }
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_EQ(seen[3].header("Accept"), "text/plain");
  EXPECT_FALSE(seen[3].hasHeader("Content-Type"));
  EXPECT_EQ(connections(), 1u);
}

TEST_F(HttpClientTest, AnAbandonedTransferEndsBeforeItsAnswer) {
  HttpClient client({30s, false, true});
  Transfer transfer;
  std::atomic<bool> abandon{false};
  transfer.abandonWhen(&abandon);
  std::thread raise([&abandon] {
    std::this_thread::sleep_for(200ms);
    abandon = true;
  });
  Response response;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(client.send({"GET", server_.url() + "/slow", {}, std::nullopt}, transfer, response), TransportError);
  raise.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
  // Not watching any more, the same transfer goes on working.
  transfer.abandonWhen(nullptr);
  client.send({"GET", server_.url() + "/echo", {}, std::nullopt}, transfer, response);
  EXPECT_EQ(response.body, "hello");
}

TEST_F(HttpClientTest, ARequestEndsAtItsDeadline) {
  const HttpClient client({30s, false, true});
  {
    Request slow{"GET", server_.url() + "/slow", {}, std::nullopt};
    slow.deadline = support::Deadline::after(300ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(slow), TransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms) << "waited for the answer";
  }
  {
    Request late{"GET", server_.url() + "/echo", {}, std::nullopt};
    late.deadline = support::Deadline::after(0ms);
    try {
      client.send(late);
      ADD_FAILURE() << "sent after the deadline";
    } catch (const TransportError& e) {
      EXPECT_EQ(std::string(e.what()), "GET \"" + server_.url() + "/echo\": deadline passed before the request");
    }
  }
  EXPECT_EQ(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}).body, "hello") << "no deadline now";
  int echoes = 0;
  for (const auto& request : server_.requests()) echoes += request.path == "/echo" ? 1 : 0;
  EXPECT_EQ(echoes, 1) << "the request after the deadline was sent";
}

TEST_F(HttpClientTest, CompressionIsAskedForOnlyWhenAccepted) {
  HttpClient({5000ms, false, true}).send({"GET", server_.url() + "/echo", {}, std::nullopt});
  HttpClient({5000ms, false, false}).send({"GET", server_.url() + "/echo", {}, std::nullopt});
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].header("Accept-Encoding"), "");
  EXPECT_FALSE(seen[1].hasHeader("Accept-Encoding"));
}

TEST_F(HttpClientTest, EnvironmentProxyIsIgnoredWhenTurnedOff) {
  // A proxy that refuses connections: only a client that uses it fails.
  setenv("http_proxy", "http://127.0.0.1:1", 1);
  EXPECT_EQ(HttpClient({5000ms, false, true}).send({"GET", server_.url() + "/echo", {}, std::nullopt}).status, 200);
  EXPECT_THROW(HttpClient({5000ms, true, true}).send({"GET", server_.url() + "/echo", {}, std::nullopt}),
               TransportError);
  unsetenv("http_proxy");
}

TEST_F(HttpClientTest, TransportFailuresNameWhatFailed) {
  struct Case {
    const char* name;
    std::string url;
    std::chrono::milliseconds timeout;
    std::string wantInMessage;
  };
  const Case cases[] = {
      {"no answer within the bound", server_.url() + "/slow", 300ms, "timed out after"},
      {"connection closed mid-body", server_.url() + "/cut", 5000ms, "transfer closed with"},
      {"connection refused", "http://127.0.0.1:1/x", 5000ms, "127.0.0.1 port 1"},
      {"unusable URL", "ht!tp://nowhere", 5000ms, "ht!tp://nowhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto started = std::chrono::steady_clock::now();
    try {
      HttpClient({c.timeout, false, true}).send({"GET", c.url, {}, std::nullopt});
      ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find("GET \"" + c.url + "\": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.wantInMessage), std::string::npos) << message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
  }
}

// A pooled connection that dies before any answer makes curl send the request
// again on a new one: fine for a GET, not for a change that may have taken effect.
TEST(HttpClientRetryTest, OnlyAGetIsSentAgainAfterAReusedConnectionIsReset) {
  struct Case {
    const char* method;
    bool sentAgain;
  };
  const Case cases[] = {{"GET", true}, {"POST", false}, {"PATCH", false}, {"DELETE", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    doubles::GraphDouble graph;
    graph.answer("GET", "/warm", doubles::Answer(200, "{}"));
    int calls = 0;
    graph.answer(c.method, "/change", [&calls](const httplib::Request&) {
      // The first attempt is reset before any answer; a second would succeed.
      return ++calls == 1 ? doubles::Answer(200, "").resetMidBody() : doubles::Answer(200, R"({"ok":true})");
    });
    graph.start();
    HttpClient client;
    Transfer transfer;
    Response response;
    client.send({"GET", graph.root() + "/warm", {}, std::nullopt}, transfer, response);
    ASSERT_EQ(response.status, 200);

    const Request change{c.method, graph.root() + "/change", {}, std::nullopt};
    if (c.sentAgain) {
      client.send(change, transfer, response);
      EXPECT_EQ(response.body, R"({"ok":true})");
    } else {
      try {
        client.send(change, transfer, response);
        ADD_FAILURE() << "no error";
      } catch (const TransportError& e) {
        EXPECT_EQ(std::string(e.what()),
                  std::string(c.method) + " \"" + graph.root() +
                      "/change\": connection lost before any answer; not sending the request again, as it may have taken effect");
      }
    }
    EXPECT_EQ(calls, c.sentAgain ? 2 : 1);
    EXPECT_EQ(graph.connections(), c.sentAgain ? 2u : 1u);
  }
}

}  // namespace
}  // namespace velmora::net

namespace velmora::net {
namespace {

TEST(OriginTest, ReadsSchemeHostAndPort) {
  struct Case {
    const char* name;
    std::string url;
    std::optional<Origin> want;
  };
  const Case cases[] = {
      {"https with its default port", "https://graph.microsoft.com/v1.0", Origin{"https", "graph.microsoft.com", "443"}},
      {"explicit port, path and query", "http://127.0.0.1:9000/v1.0/me?x=1", Origin{"http", "127.0.0.1", "9000"}},
      {"upper-case scheme and host", "HTTPS://Graph.Microsoft.COM:443/x", Origin{"https", "graph.microsoft.com", "443"}},
      {"user information is not the host", "https://graph.microsoft.com@evil.example/x",
       Origin{"https", "evil.example", "443"}},
      {"IPv6 literal", "http://[::1]:8080/", Origin{"http", "[::1]", "8080"}},
      {"no scheme", "/me/messages", std::nullopt},
      {"malformed host", "http://[bad/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(originOf(c.url), c.want);
  }
}

}  // namespace
}  // namespace velmora::net
