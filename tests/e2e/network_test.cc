// Graph requests behind a proxy and against a server whose certificate only
// the user's own certificate authority vouches for, as the usual variables say.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "doubles/hostile.h"
#include "doubles/proxy_double.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "e2e/signed_in.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;
using Env = std::map<std::string, std::string>;

// Runs mail list against a double of Graph under varying environment variables, and judges each
// run by its output and by what the doubles recorded. The first test speaks plain HTTP and asks
// whether the request passed the proxy; the second presents a test certificate and asks whether
// the client accepts it. Recorded Graph requests are cleared before each run, so their counts
// belong to that run alone.
constexpr const char* kList = R"({"value":[{"id":"m1","subject":"Hi"}]})";
// What the command prints for kList: members missing from the answer appear as empty or false.
constexpr const char* kListed = R"([{"id":"m1","subject":"Hi","bodyPreview":"","hasAttachments":false,"isRead":false}])";

TEST(NetworkTest, GraphRequestsTakeTheProxyTheVariablesName) {
  doubles::GraphDouble graph;
  graph.answer("GET", "/me/messages", Answer(200, kList));
  graph.start();
  doubles::ProxyDouble proxy;
  TempHome sandbox;
  signIn(sandbox, graph);
  // A plain HTTP request sent to a proxy carries the whole URL in its request line, not just the
  // path.
  const std::string target = "GET " + graph.root() + "/me/messages?";
  struct Case {
    const char* name;
    Env env;
    bool throughProxy;
  };
  const Case cases[] = {
      {"http_proxy", {{"http_proxy", proxy.url()}}, true},
      {"HTTP_PROXY", {{"HTTP_PROXY", proxy.url()}}, true},
      {"ALL_PROXY", {{"ALL_PROXY", proxy.url()}}, true},
      {"only a proxy for https", {{"HTTPS_PROXY", proxy.url()}}, false},
      {"the host excepted by NO_PROXY", {{"http_proxy", proxy.url()}, {"NO_PROXY", "example.org,127.0.0.1"}}, false},
      {"every host excepted by no_proxy", {{"ALL_PROXY", proxy.url()}, {"no_proxy", "*"}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome run;
    run.writeConfig(sandbox.readConfig());
    run.env = c.env;
    run.env["GRAPH_API_URL"] = graph.root();
    // The proxy keeps its lines across cases, so only the growth counts: after the three proxied
    // cases this is 3 and has to stay 3.
    const std::size_t before = proxy.requestLines().size();
    graph.clearRequests();
    const RunResult r = run.run({"mail", "list", "--top", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(canonical(r.out), canonical(kListed));
    EXPECT_EQ(graph.requests().size(), 1u);
    const auto lines = proxy.requestLines();
    if (c.throughProxy) {
      ASSERT_EQ(lines.size(), before + 1);
      EXPECT_EQ(lines.back().substr(0, target.size()), target);
    } else {
      EXPECT_EQ(lines.size(), before);
    }
  }
}

class CertificateAuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    authority_ = doubles::makeTestAuthority(sandbox_.home());
    // The double takes the certificate files at construction, so it is held by pointer and made
    // only after the authority.
    graph_ = std::make_unique<doubles::GraphDouble>(authority_.files);
    graph_->answer("GET", "/me/messages", Answer(200, kList));
    graph_->start();
    signIn(sandbox_, *graph_);
  }

  TempHome sandbox_;
  doubles::TestAuthority authority_;
  std::unique_ptr<doubles::GraphDouble> graph_;
};

TEST_F(CertificateAuthorityTest, TheVariablesNameWhomToTrust) {
  doubles::ProxyDouble proxy;
  const std::string cert = authority_.files.certFile;
  struct Case {
    const char* name;
    Env env;
    bool trusted;
  };
  // The fifth case shows precedence: its SSL_CERT_FILE alone would succeed, yet the missing bundle
  // makes the run fail.
  const Case cases[] = {
      {"the system's authorities alone", {}, false},
      {"SSL_CERT_FILE", {{"SSL_CERT_FILE", cert}}, true},
      {"CURL_CA_BUNDLE", {{"CURL_CA_BUNDLE", cert}}, true},
      {"SSL_CERT_DIR", {{"SSL_CERT_DIR", authority_.hashedDir}}, true},
      {"CURL_CA_BUNDLE wins over SSL_CERT_FILE", {{"CURL_CA_BUNDLE", "/nonexistent.pem"}, {"SSL_CERT_FILE", cert}}, false},
      {"through a tunnelling proxy", {{"HTTPS_PROXY", proxy.url()}, {"SSL_CERT_FILE", cert}}, true},
  };
  const std::string config = sandbox_.readConfig();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sandbox_.env = c.env;
    sandbox_.env["GRAPH_API_URL"] = graph_->root();
    graph_->clearRequests();
    const RunResult r = sandbox_.run({"mail", "list", "--top", "1"});
    if (c.trusted) {
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(canonical(r.out), canonical(kListed));
      EXPECT_EQ(graph_->requests().size(), 1u);
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      const std::string message = errorMessage(r);
      const std::string want = "http request: GET \"" + graph_->root() + "/me/messages?";
      EXPECT_EQ(message.substr(0, want.size()), want);
      EXPECT_NE(message.find("certificate"), std::string::npos) << message;
      // The certificate is rejected during the handshake, before any HTTP request is sent.
      EXPECT_TRUE(graph_->requests().empty());
    }
    EXPECT_EQ(sandbox_.readConfig(), config);
  }
  // Only the last case names the proxy, hence one line for the whole loop. It shows just host and
  // port, as the request itself travels encrypted inside the tunnel.
  const auto lines = proxy.requestLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "CONNECT 127.0.0.1:" + std::to_string(graph_->port()) + " HTTP/1.1");
}

}  // namespace
}  // namespace velmora::e2e
