/*
 * Helpers that put the sign-in tests' accounts into the configuration file, search a run's output
 * for secrets, and take URLs and raw HTTP answers apart. The secret check draws on what the
 * identity double has recorded, so it belongs after the run it judges. The URL and socket helpers
 * keep no state and report failure through their return value, without failing the test
 * themselves.
 */
#include "e2e/auth/sign_in.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "doubles/loopback_socket.h"
#include "doubles/server.h"
#include "json/writer.h"

namespace velmora::e2e {

std::map<std::string, std::string> formOf(const std::string& body) { return doubles::parseForm(body); }

// The first account becomes the active one and so needs an "id". An empty list still writes a
// file, with an empty array and "" as the active account.
void SignInTest::storeAccounts(const std::vector<json::Object>& list, const std::string& clientID) {
  const json::Array accounts(list.begin(), list.end());
  json::Object cfg{{"client_id", clientID},
                   {"accounts", accounts},
                   {"active_account", list.empty() ? json::Value("") : list.front().at("id")}};
  sandbox.writeConfig(json::toIndentedJson(cfg, 2));
}

void SignInTest::expectNoSecrets(const RunResult& r) const {
  std::vector<std::string> secrets = services.redeemedVerifiers();
  secrets.push_back(doubles::IdentityServices::kSessionToken);
  for (const auto& req : services.requests()) {
    for (const auto& [name, value] : formOf(req.body)) {
      if (name == "client_secret" || name == "refresh_token" || name == "instance_token") secrets.push_back(value);
    }
  }
  // Access tokens are not among the form fields collected above, so the numbered token texts are
  // added outright: at.1.secret to inst.64.secret, 192 strings, sent or not.
  for (int n = 1; n <= 64; ++n) {
    for (const char* kind : {"at.", "rt.", "inst."}) secrets.push_back(kind + std::to_string(n) + ".secret");
  }
  for (const auto& s : secrets) {
    // find("") matches at position 0, so an empty form value would fail every run.
    if (s.empty()) continue;
    EXPECT_EQ(r.out.find(s), std::string::npos) << "standard output shows " << s;
    EXPECT_EQ(r.err.find(s), std::string::npos) << "standard error shows " << s;
  }
}

}  // namespace velmora::e2e

namespace velmora::e2e {

// Names are returned undecoded: "/a?x=1&y&z=2" gives x, y and z. A parameter without "=" counts
// whole, and a trailing "&" adds nothing.
std::vector<std::string> queryNames(const std::string& url) {
  std::vector<std::string> names;
  const size_t q = url.find('?');
  if (q == std::string::npos) return names;
  size_t at = q + 1;
  while (at < url.size()) {
    size_t amp = url.find('&', at);
    if (amp == std::string::npos) amp = url.size();
    const std::string pair = url.substr(at, amp - at);
    names.push_back(pair.substr(0, pair.find('=')));
    at = amp + 1;
  }
  return names;
}

std::string rawExchange(int family, int port, const std::string& bytes) {
  const int fd = doubles::connectLoopback(family, port, std::chrono::seconds(10));
  if (fd < 0) return "connect failed";
  for (size_t at = 0; at < bytes.size();) {
    // MSG_NOSIGNAL turns a connection the server has already closed into an error return;
    // otherwise SIGPIPE could end the test process. The loop then stops sending, and whatever was
    // answered is still read below.
    const ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

std::string statusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string targetOf(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

std::string callbackURLFor(const std::string& authorizeURL) {
  httplib::Client client("127.0.0.1", doubles::IdentityServices::kPort);
  const auto res = client.Get(targetOf(authorizeURL));
  // httplib does not follow redirects unless told to, so the 302 itself arrives here. An empty
  // string means no answer or another status.
  if (!res || res->status != 302) return "";
  return res->get_header_value("Location");
}

}  // namespace velmora::e2e
