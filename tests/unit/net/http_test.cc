/*
 * Drives the HTTP client against live loopback servers and checks both ends of each exchange: the
 * Response or TransportError the caller gets, and the requests the server recorded. The shared
 * fixture starts a fresh server with fixed routes for every test, and tests add routes of their
 * own where they need them. Handlers run on the server's threads, so the state they share with a
 * test body sits behind a mutex. Several time bounds lean on one slow route: ending sooner than it
 * answers proves that the client gave up by itself. The remaining tests use a raw socket or a
 * Graph double for broken exchanges, or check the parsing of proxy settings and origins without
 * any network.
 */
#include "net/http.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "doubles/graph_double.h"
#include "doubles/quick_server.h"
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
    // A low cap would make the server close the connection after that many requests, and the tests
    // that expect a single connection would then count more.
    server().set_keep_alive_max_count(1000);
    server().set_keep_alive_timeout(1);
  }
};

// The routes are registered before the server starts. The /echo handlers pass their request to
// note(), which is how connections() learns what reached the server; /slow and /cut leave no trace
// there.
class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.on("GET", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      // Only the GET handler sets this header, so a reused Response that still shows it after a
      // POST or DELETE has kept something from an earlier answer.
      res.set_header("X-Answer", "42");
      res.set_content("hello", "text/plain");
    });
    server_.on("POST", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 201;
      // Returning the received bytes lets a test see from the answer alone that its body arrived
      // whole.
      res.set_content(req.body, "application/json");
    });
    server_.on("DELETE", "/echo", [this](const httplib::Request& req, httplib::Response& res) {
      note(req);
      res.status = 204;
    });
    server_.on("GET", "/slow", [](const httplib::Request&, httplib::Response& res) {
      // The tests bound their waits at 1400ms, just below this sleep, so a request that ends
      // within the bound cannot have waited for the answer. Shortening the sleep would make those
      // checks meaningless.
      std::this_thread::sleep_for(1500ms);
      res.set_content("late", "text/plain");
    });
    server_.on("GET", "/cut", [](const httplib::Request&, httplib::Response& res) {
      // The answer declares 1000 bytes. The first call has offset 0 and writes 10; the next has
      // offset 10 and returns false, so the connection closes with 990 bytes still owed.
      res.set_content_provider(1000, "application/json", [](size_t offset, size_t, httplib::DataSink& sink) {
        if (offset > 0) return false;  // drop the connection after the first chunk
        sink.write("{\"value\":[", 10);
        return true;
      });
    });
    server_.start();
  }

  // Each open TCP connection from the client has its own source port, so the distinct ports stand
  // for the connections. Ten requests over one connection insert the same port ten times and leave
  // the set at size 1.
  void note(const httplib::Request& req) {
    std::lock_guard lock(mutex_);
    ports_.insert(req.remote_port);
  }
  // Takes the same lock as note(), since a handler thread may be inserting while the test body
  // asks.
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
    // curl adds a form content type of its own to a POST with a body when the caller gives none,
    // so the case without one checks that the client holds this back.
    std::string contentType;  // as received by the server
    std::string contentLength;  // as received; a body-less POST must say 0 (Graph answers 411 otherwise)
  };
  const std::string base = server_.url();
  // The expected lengths are the byte counts of the bodies: {"a":1} has 7 and x=1 has 3.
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
    // All cases share the fixture's server, so its record is emptied first; otherwise the check
    // for exactly one request would fail from the second case on.
    server_.clearRequests();
    const Response r = client.send(c.request);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    const auto seen = server_.requests();
    // This has to be an ASSERT, because the lines below index seen[0].
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, c.request.method);
    EXPECT_EQ(seen[0].header("Content-Type"), c.contentType);
    EXPECT_EQ(seen[0].header("Content-Length"), c.contentLength);
    // curl may announce a request body with an Expect header and wait for the server's go-ahead;
    // the client must not send it.
    EXPECT_FALSE(seen[0].hasHeader("Expect"));
    for (const auto& [name, value] : c.request.headers) EXPECT_EQ(seen[0].header(name), value);
  }
}

TEST_F(HttpClientTest, ResponseHeadersAreFoundInAnyCase) {
  // The lookup yields an optional. value_or turns a missing header into a plain mismatch instead
  // of an exception or an invalid access.
  const Response r = HttpClient().send({"GET", server_.url() + "/echo", {}, std::nullopt});
  EXPECT_EQ(r.header("x-answer").value_or(""), "42");
  EXPECT_EQ(r.header("X-ANSWER").value_or(""), "42");
  EXPECT_FALSE(r.header("Retry-After").has_value());
}

// The pooled connection belongs to no single client: two HttpClient objects with different
// timeouts take turns and the server still sees one source port.
TEST_F(HttpClientTest, ReusesOneConnectionAcrossRequestsAndClients) {
  HttpClient first;
  HttpClient second({.timeout = 5000ms});
  for (int i = 0; i < 10; ++i) {
    // Even turns go to the first client and odd turns to the second, so the connection changes
    // hands at every step.
    const HttpClient& client = i % 2 == 0 ? first : second;
    EXPECT_EQ(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}).status, 200);
  }
  EXPECT_EQ(connections(), 1u);
}

// Transfer and Response are both carried from one request to the next, so whatever a request sets
// must be gone before the following one.
TEST_F(HttpClientTest, OneTransferServesRequestAfterRequestWithTheAnswersKeptApart) {
  HttpClient client;
  Transfer transfer;
  Response response;
  const std::string base = server_.url();
  // The order matters. The large POST with a Content-Type comes first, so a leftover body, method
  // or header would show in the requests after it.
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
    // The status is 200 just for the GETs, the one method whose handler sets X-Answer. The DELETE
    // follows a GET, so it catches headers that were not cleared from the reused Response.
    EXPECT_EQ(response.header("X-Answer").has_value(), wantStatus[i] == 200);
  }
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[3].method, "GET");
  EXPECT_EQ(seen[3].header("Accept"), "text/plain");
  // The Content-Type was set by the first request, three sends earlier on the same Transfer.
  EXPECT_FALSE(seen[3].hasHeader("Content-Type"));
  EXPECT_EQ(connections(), 1u);
}

TEST_F(HttpClientTest, AnAbandonedTransferEndsBeforeItsAnswer) {
  // The client's own timeout is far beyond the test's bound, so only the flag can end the request
  // in time.
  HttpClient client({.timeout = 30s});
  Transfer transfer;
  // Written by the helper thread while send() watches it, hence atomic. The transfer is given its
  // address, so the flag has to outlive the watching.
  std::atomic<bool> abandon{false};
  transfer.abandonWhen(&abandon);
  std::thread raise([&abandon] {
    std::this_thread::sleep_for(200ms);
    abandon = true;
  });
  Response response;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(client.send({"GET", server_.url() + "/slow", {}, std::nullopt}, transfer, response), TransportError);
  // A thread that is still joinable when destroyed terminates the program, so it is joined before
  // the test goes on.
  raise.join();
  // The flag rises after about 200ms and the server answers after 1500ms, so ending below 1400ms
  // means the transfer was cut short.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
  // Not watching any more, the same transfer goes on working.
  transfer.abandonWhen(nullptr);
  // The flag is still true here; this request would be abandoned as well if the transfer were
  // still watching it.
  client.send({"GET", server_.url() + "/echo", {}, std::nullopt}, transfer, response);
  EXPECT_EQ(response.body, "hello");
}

TEST_F(HttpClientTest, ARequestEndsAtItsDeadline) {
  // With 30 seconds as the client's timeout, the early ends below can only come from the deadline
  // of each request.
  const HttpClient client({.timeout = 30s});
  {
    Request slow{"GET", server_.url() + "/slow", {}, std::nullopt};
    slow.deadline = support::Deadline::after(300ms);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(slow), TransportError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms) << "waited for the answer";
  }
  {
    Request late{"GET", server_.url() + "/echo", {}, std::nullopt};
    // This deadline has already passed when send() is called, so the client must fail before
    // anything goes out, and the message says so.
    late.deadline = support::Deadline::after(0ms);
    try {
      client.send(late);
      ADD_FAILURE() << "sent after the deadline";
    } catch (const TransportError& e) {
      EXPECT_EQ(std::string(e.what()), "GET \"" + server_.url() + "/echo\": deadline passed before the request");
    }
  }
  EXPECT_EQ(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}).body, "hello") << "no deadline now";
  // Only /echo is counted, because the earlier /slow request may be in the record too. The late
  // request and the final one both go to /echo, so a total of 2 would mean the late one was sent.
  int echoes = 0;
  for (const auto& request : server_.requests()) echoes += request.path == "/echo" ? 1 : 0;
  EXPECT_EQ(echoes, 1) << "the request after the deadline was sent";
}

TEST_F(HttpClientTest, CompressionIsAskedForOnlyWhenAccepted) {
  HttpClient({.timeout = 5000ms}).send({"GET", server_.url() + "/echo", {}, std::nullopt});
  // Switching the option off must leave the header out altogether, not send it with some other
  // value.
  HttpClient({.timeout = 5000ms, .acceptCompressed = false}).send({"GET", server_.url() + "/echo", {}, std::nullopt});
  const auto seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_NE(seen[0].header("Accept-Encoding"), "");
  EXPECT_FALSE(seen[1].hasHeader("Accept-Encoding"));
}

TEST_F(HttpClientTest, OnlyTheProxiesOfTheSettingsAreUsed) {
  // A proxy that refuses connections: only a request sent through it fails.
  const std::string refusing = "http://127.0.0.1:1";
  // curl reads these variables by itself unless told otherwise. Pointing them at the refusing
  // address makes a request fail if the client lets curl consult them.
  setenv("http_proxy", refusing.c_str(), 1);
  setenv("ALL_PROXY", refusing.c_str(), 1);
  struct Case {
    const char* name;
    Network network;
    bool throughProxy;
  };
  // Each request goes to an http URL on 127.0.0.1. So httpProxy and allProxy apply and httpsProxy
  // does not, and the exception list matches through its second entry, 127.0.0.1.
  const Case cases[] = {
      {"none set: the environment's are not read", {}, false},
      {"the scheme's own", {.httpProxy = refusing}, true},
      {"another scheme's", {.httpsProxy = refusing}, false},
      {"the one for all schemes", {.allProxy = refusing}, true},
      {"the host excepted", {.httpProxy = refusing, .noProxy = "example.org,127.0.0.1"}, false},
      {"every host excepted", {.allProxy = refusing, .noProxy = "*"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpClient client({.timeout = 5000ms, .network = c.network});
    if (c.throughProxy) {
      // Nothing listens at the proxy address, so the failure itself shows that the request was
      // routed there.
      EXPECT_THROW(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}), TransportError);
    } else {
      EXPECT_EQ(client.send({"GET", server_.url() + "/echo", {}, std::nullopt}).status, 200);
    }
  }
  // The environment belongs to the whole process, so the variables must not stay set for tests
  // that run later.
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
}

TEST(NetworkFromTest, ReadsTheUsualVariablesLowerCaseFirst) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    Env env;
    Network want;
  };
  // The last case shows that CURL_CA_BUNDLE replaces both certificate settings: the file becomes
  // /bundle.pem and the directory stays unset, although SSL_CERT_DIR is present.
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"upper case",
       {{"HTTP_PROXY", "h"}, {"HTTPS_PROXY", "s"}, {"ALL_PROXY", "a"}, {"NO_PROXY", "n"}},
       {.httpProxy = "h", .httpsProxy = "s", .allProxy = "a", .noProxy = "n"}},
      {"lower case wins",
       {{"http_proxy", "h"}, {"HTTP_PROXY", "H"}, {"https_proxy", "s"}, {"HTTPS_PROXY", "S"}, {"no_proxy", "n"},
        {"NO_PROXY", "N"}, {"all_proxy", "a"}, {"ALL_PROXY", "A"}},
       {.httpProxy = "h", .httpsProxy = "s", .allProxy = "a", .noProxy = "n"}},
      {"an empty lower-case one counts as unset", {{"https_proxy", ""}, {"HTTPS_PROXY", "S"}}, {.httpsProxy = "S"}},
      {"certificate file and directory",
       {{"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
       {.caFile = "/ca.pem", .caDir = "/certs"}},
      {"curl's bundle alone when set",
       {{"CURL_CA_BUNDLE", "/bundle.pem"}, {"SSL_CERT_FILE", "/ca.pem"}, {"SSL_CERT_DIR", "/certs"}},
       {.caFile = "/bundle.pem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lookup is passed in as a function, so the test needs no real environment. A name missing
    // from the map yields an empty string, so networkFrom cannot tell an unset variable from an
    // empty one.
    const Network got = networkFrom([&c](const char* name) {
      const auto it = c.env.find(name);
      return it == c.env.end() ? std::string() : it->second;
    });
    EXPECT_EQ(got.httpProxy, c.want.httpProxy);
    EXPECT_EQ(got.httpsProxy, c.want.httpsProxy);
    EXPECT_EQ(got.allProxy, c.want.allProxy);
    EXPECT_EQ(got.noProxy, c.want.noProxy);
    EXPECT_EQ(got.caFile, c.want.caFile);
    EXPECT_EQ(got.caDir, c.want.caDir);
  }
}

TEST_F(HttpClientTest, TransportFailuresNameWhatFailed) {
  struct Case {
    const char* name;
    std::string url;
    std::chrono::milliseconds timeout;
    std::string wantInMessage;
  };
  // The first case stops at 300ms, long before /slow answers. The others have 5 seconds but must
  // fail at once, so they too stay within the 1400ms checked below.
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
      HttpClient({.timeout = c.timeout}).send({"GET", c.url, {}, std::nullopt});
      ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
      const std::string message = e.what();
      // Whatever the cause, the message begins with the method and the quoted URL; the detail from
      // the failing step follows.
      EXPECT_NE(message.find("GET \"" + c.url + "\": "), std::string::npos) << message;
      EXPECT_NE(message.find(c.wantInMessage), std::string::npos) << message;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 1400ms);
  }
}

// The origin is the request's; "/redirect?code=C&to=URL" answers status C with Location URL.
TEST_F(HttpClientTest, ARedirectToAnotherOriginIsFollowedOnlyWhenAllowed) {
  // A second server on its own port. A different port alone makes it a different origin, although
  // the host is the same.
  doubles::QuickServer other;
  // A redirect can change the method, so all four are registered and a request that is wrongly
  // followed gets recorded.
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    other.on(method, "/.*", [](const httplib::Request&, httplib::Response& res) { res.set_content("elsewhere", "text/plain"); });
  }
  other.start();
  for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
    server_.on(method, "/redirect", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.get_param_value("code"));
      res.set_header("Location", req.get_param_value("to"));
    });
  }
  const std::string here = server_.url();
  const std::string port = std::to_string(server_.port());
  struct Case {
    const char* name;
    const char* method;
    int code;
    std::string to;
    bool allowed;             // crossOriginRedirects
    std::string wantRefused;  // the origin named; "" when followed
    std::string wantBody;     // when followed
  };
  const Case cases[] = {
      {"a GET that may go elsewhere", "GET", 302, other.url() + "/x", true, "", "elsewhere"},
      {"a GET that may not", "GET", 302, other.url() + "/x", false, other.url(), ""},
      {"a POST re-posted by 307", "POST", 307, other.url() + "/x", false, other.url(), ""},
      {"a PATCH re-sent by 308", "PATCH", 308, other.url() + "/x", false, other.url(), ""},
      {"a DELETE by 301", "DELETE", 301, other.url() + "/x", false, other.url(), ""},
      {"a POST by 303", "POST", 303, other.url() + "/x", false, other.url(), ""},
      {"another scheme, same host and port", "POST", 307, "https://127.0.0.1:" + port + "/x", false,
       "https://127.0.0.1:" + port, ""},
      {"another name for the same host", "POST", 307, "http://localhost:" + port + "/echo", false,
       "http://localhost:" + port, ""},
      {"within the origin, relative", "POST", 307, "/echo", false, "", R"({"a":1})"},
      {"within the origin, absolute", "DELETE", 308, here + "/echo", false, "", ""},
  };
  const HttpClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other.clearRequests();
    // The target is put into the query unescaped, which works because none of the targets holds an
    // ampersand or another character that would end the value.
    Request request{c.method, here + "/redirect?code=" + std::to_string(c.code) + "&to=" + c.to,
                    {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}}, std::nullopt, c.allowed};
    // Only POST and PATCH carry a body. When the 307 to /echo is followed, the echoed JSON shows
    // that the body was sent a second time.
    if (std::string(c.method) != "GET" && std::string(c.method) != "DELETE") request.body = R"({"a":1})";
    if (c.wantRefused.empty()) {
      const Response r = client.send(request);
      EXPECT_EQ(r.body, c.wantBody);
      if (c.allowed) {
        ASSERT_EQ(other.requests().size(), 1u);
        // Even where the redirect is allowed, the credential is meant for the first origin and
        // must not travel to the second.
        EXPECT_FALSE(other.requests()[0].hasHeader("Authorization"));
      }
    } else {
      try {
        client.send(request);
        ADD_FAILURE() << "followed";
      } catch (const TransportError& e) {
        // The refusal names only the origin of the target: a Location ending in /x is reported
        // without that path.
        EXPECT_EQ(std::string(e.what()), std::string(c.method) + " \"" + request.url +
                                             "\": refusing to follow redirect to \"" + c.wantRefused +
                                             "\": not the origin of the request");
      }
    }
    // Holds for refused redirects and for those within the origin: the other server must not have
    // been contacted in either case.
    if (!c.allowed) {
      EXPECT_TRUE(other.requests().empty());
    }
  }
}

TEST_F(HttpClientTest, AnAnswerPastTheLimitEndsTheRequest) {
  // "/big?n=N" answers N bytes, compressed when the client accepts it; "/endless"
  // sends chunks until the connection goes.
  server_.on("GET", "/big", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(std::string(std::stoul(req.get_param_value("n")), 'a'), "application/json");
  });
  server_.on("GET", "/endless", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
      const std::string chunk(4096, 'b');
      // The write fails once the client has hung up, and passing that result back ends the
      // provider; otherwise it would go on for ever.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  struct Case {
    const char* name;
    std::string path;
    bool compressed;
    std::size_t limit;
    bool wantRefused;
  };
  // The limit is inclusive and counts decoded bytes: 65536 passes and 65537 fails, whether or not
  // the answer was compressed. A run of one letter shrinks to far less than the limit on the wire,
  // so counting received bytes would let the compressed case through.
  const Case cases[] = {
      {"at the limit", "/big?n=65536", false, 65536, false},
      {"one byte past", "/big?n=65537", false, 65536, true},
      {"compressed, at the limit once decoded", "/big?n=65536", true, 65536, false},
      {"compressed, past the limit once decoded", "/big?n=65537", true, 65536, true},
      {"endless", "/endless", false, 65536, true},
      {"a limit that is no multiple of a KiB", "/big?n=1001", false, 1000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const HttpClient client({.timeout = 5000ms, .acceptCompressed = c.compressed, .answerLimit = c.limit});
    const Request request{"GET", server_.url() + c.path, {}, std::nullopt};
    if (!c.wantRefused) {
      // In each accepted case the requested size equals the limit, so this also proves that
      // nothing was cut off.
      EXPECT_EQ(client.send(request).body.size(), c.limit);
      continue;
    }
    try {
      client.send(request);
      ADD_FAILURE() << "no error";
    } catch (const TransportError& e) {
      // A limit that is a whole number of KiB is reported that way, 65536 / 1024 = 64; 1000 is
      // not, so it is given in bytes.
      const std::string size = c.limit == 65536 ? "64 KiB" : "1000 bytes";
      EXPECT_EQ(std::string(e.what()), "GET \"" + request.url + "\": answer larger than " + size);
    }
  }
}

// A server that answers any request with a status line and then header lines without end.
TEST(HttpClientHeaderTest, HeadersWithoutEndEndTheRequest) {
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed port asks the kernel for a free one; getsockname below reads back which it chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  // Listening starts before the thread does, so the client's connect is queued even if accept has
  // not been reached yet.
  ASSERT_EQ(listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  std::thread server([listener] {
    const int client = accept(listener, nullptr, nullptr);
    char request[4096];
    (void)recv(client, request, sizeof request, 0);
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Each filler line is 10 + 1000 + 2 = 1012 bytes, so about 260 of them exceed 256 KiB (262144
    // bytes). The blank line that would end the headers is never sent.
    const std::string filler = "X-Filler: " + std::string(1000, 'a') + "\r\n";
    while (send(client, head.data(), head.size(), MSG_NOSIGNAL) > 0) head = filler;
    close(client);
  });
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  try {
    // The timeout is only a backstop; the size limit should end the request well before it, and
    // the exact message tells the two apart.
    HttpClient({.timeout = 10s}).send({"GET", url, {}, std::nullopt});
    ADD_FAILURE() << "no error";
  } catch (const TransportError& e) {
    EXPECT_EQ(std::string(e.what()), "GET \"" + url + "\": answer headers larger than 256 KiB");
  }
  // The server thread leaves its loop when a send fails, so this join depends on the client having
  // closed its connection.
  server.join();
  close(listener);
}

TEST_F(HttpClientTest, AHeaderThatWouldBreakItsLineIsNeverSent) {
  const std::string url = server_.url() + "/echo";
  // The third value is built with an explicit length because a plain literal would stop at the
  // NUL: 8 bytes of "Bearer a", the NUL and "b" make 10. The last case puts the line break into
  // the name instead of the value.
  const std::pair<std::string, std::string> headers[] = {
      {"Authorization", "Bearer a\r\nHost: evil.example"},
      {"Authorization", "Bearer a\nX: y"},
      {"Authorization", std::string("Bearer a\0b", 10)},
      {"X-Name\r\nHost", "v"},
  };
  for (const auto& header : headers) {
    SCOPED_TRACE(header.first + ": " + header.second);
    try {
      HttpClient().send({"GET", url, {header}, std::nullopt});
      ADD_FAILURE() << "sent";
    } catch (const TransportError& e) {
      // The message gives the header's name but not its value, which here is a credential.
      EXPECT_EQ(std::string(e.what()),
                "GET \"" + url + "\": refusing to send header " + header.first + ": it holds a control character");
    }
  }
  EXPECT_TRUE(server_.requests().empty());
  // A tab is a control character too, but it is legal inside a header value and must pass.
  EXPECT_EQ(HttpClient().send({"GET", url, {{"X-Tabbed", "a\tb"}}, std::nullopt}).status, 200);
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
    // A new double for each case starts with no requests and no connections, so the counts at the
    // end belong to this case alone.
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
    // This leaves a connection in the pool. Without it the change would open a new one, and the
    // case of a reused connection would not arise.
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
    // The warm-up and the first attempt share one connection. Only the repeated GET opens another,
    // which makes 2 connections and 2 calls; the other methods stay at 1 and 1.
    EXPECT_EQ(graph.connections(), c.sentAgain ? 2u : 1u);
  }
}

// A test that counts the requests right after a failed exchange must find the
// failed one, however the scheduler runs the double's threads: it is recorded
// before its handler answers, resets or closes anything.
TEST(GraphDoubleRecordTest, ARequestIsRecordedBeforeItsAnswerFailsTheExchange) {
  struct Case {
    const char* name;
    const char* method;
    doubles::Answer answer;
  };
  const Case cases[] = {
      {"reset before any answer", "DELETE", doubles::Answer(204, "").resetMidBody()},
      {"reset mid-body", "GET", doubles::Answer(200, R"({"id":"m1","subject":"Quarterly report"})").resetMidBody()},
      {"closed mid-body", "GET", doubles::Answer(200, R"({"id":"m1","subject":"Quarterly report"})").droppedMidBody()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    doubles::GraphDouble graph;
    std::size_t recordedAtAnswer = 0;
    graph.answer(c.method, "/m1", [&](const httplib::Request&) {
      // Taken inside the handler, before any answer exists, so a value of 1 proves that recording
      // came first.
      recordedAtAnswer = graph.requests().size();
      return c.answer;
    });
    graph.start();
    EXPECT_THROW(HttpClient().send({c.method, graph.root() + "/m1", {}, std::nullopt}), TransportError);
    EXPECT_EQ(recordedAtAnswer, 1u);
    const auto requests = graph.requests();
    // A single record also shows that the failed request was not repeated.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, c.method);
    // The recorded path includes the /v1.0 prefix that root() brings along, whereas answer() was
    // given the path without it.
    EXPECT_EQ(requests[0].path, "/v1.0/m1");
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
