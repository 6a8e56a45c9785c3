// `velmora auth login` against the identity-platform and Graph doubles, with a
// fake browser that follows the authorize redirect to the callback.

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "e2e/auth/sign_in.h"
#include "json/writer.h"

namespace velmora::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using User = doubles::IdentityServices::User;

// The principal name and the mail address differ, so the output shows which of them was chosen.
const User kBob{"id-bob", "bob@example.com", "bob@mail.example.com", "Bob"};
const std::string kTokenPath = "/e2e-tenant/oauth2/v2.0/token";

// The keys come out in the map's sorted order, so expected lists must be alphabetical, and a
// complete comparison also finds unexpected fields.
std::vector<std::string> keysOf(const std::map<std::string, std::string>& form) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : form) keys.push_back(k);
  return keys;
}

// Tries to bind a socket to ::1, as a kernel may support IPv6 while the loopback address is not
// configured. Failure at either step counts as no IPv6 loopback.
bool hasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  // The port was left at 0, so the kernel picks a free one and the probe can't collide with the
  // callback port.
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Follows one complete sign-in and checks each side of it in turn: the printed lines, the
// authorize URL, the page shown, the token exchange, the stored account and the file's mode.
TEST_F(SignInTest, FirstSignInStoresTheAccountAndMakesItActive) {
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const auto out = lines(r.out);
  ASSERT_EQ(out.size(), 5u) << r.out;
  EXPECT_EQ(out[0], "Opening browser for Microsoft authorization...");
  EXPECT_EQ(out[1], "If the browser does not open, visit:");
  const std::string& url = out[2];
  // The printed URL must be the one the browser was given. The run has ended by now, so there is
  // nothing to wait for.
  EXPECT_EQ(url, browser.waitForURL(0ms));
  EXPECT_TRUE(url.starts_with("http://127.0.0.1:18761/e2e-tenant/oauth2/v2.0/authorize?client_id=e2e-client-id&"))
      << url;
  // The names are compared as a full sorted list, so a parameter added to or dropped from the URL
  // has to be changed here too.
  EXPECT_EQ(queryNames(url), (std::vector<std::string>{"client_id", "code_challenge", "code_challenge_method", "prompt",
                                                       "redirect_uri", "response_type", "scope", "state"}));
  // One stretch of the query is compared literally, from code_challenge_method up to the start of
  // state. The values of code_challenge and state lie outside it because they can't be known in
  // advance.
  EXPECT_NE(url.find("&code_challenge_method=S256&prompt=select_account"
                     "&redirect_uri=http%3A%2F%2Flocalhost%3A8765%2Fcallback&response_type=code"
                     "&scope=openid+profile+offline_access+User.Read+Mail.ReadWrite+Mail.Send+Calendars.ReadWrite"
                     "+Contacts.ReadWrite+Tasks.ReadWrite+MailboxSettings.ReadWrite&state="),
            std::string::npos);
  EXPECT_EQ(out[3], "Signed in as: ada@example.com");
  EXPECT_EQ(
      out[4],
      R"({"accounts":1,"active_account":"ada@example.com","active_account_id":"id-ada","status":"authenticated"})");

  // The command may exit before the browser has finished reading the page, so the status is waited
  // for.
  EXPECT_EQ(browser.waitForPageStatus(5s), 200);
  EXPECT_NE(browser.page().find("Account Connected"), std::string::npos);

  // The exchange went straight to the token endpoint as a public client.
  const auto exchanges = services.requestsTo(kTokenPath);
  ASSERT_EQ(exchanges.size(), 1u);
  const auto form = formOf(exchanges[0].body);
  // The list has no client_secret, which is what makes this the request of a public client.
  EXPECT_EQ(keysOf(form),
            (std::vector<std::string>{"client_id", "code", "code_verifier", "grant_type", "redirect_uri", "scope"}));
  EXPECT_EQ(form.at("grant_type"), "authorization_code");
  EXPECT_EQ(form.at("redirect_uri"), "http://localhost:8765/callback");
  // PKCE allows verifiers of 43 to 128 characters, so 64 lies within the limits.
  EXPECT_EQ(form.at("code_verifier").size(), 64u);

  const json::Value cfg = config();
  EXPECT_EQ(member(cfg, "client_id"), json::Value("e2e-client-id"));
  EXPECT_EQ(member(cfg, "active_account"), json::Value("id-ada"));
  const json::Array list = accounts();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(member(list[0], "id"), json::Value("id-ada"));
  EXPECT_EQ(member(list[0], "username"), json::Value("ada@example.com"));
  const std::string access = member(list[0], "access_token").as<std::string>();
  EXPECT_TRUE(access.starts_with("at.")) << access;
  EXPECT_TRUE(member(list[0], "refresh_token").as<std::string>().starts_with("rt."));
  const auto expiry = member(list[0], "token_expiry").as<std::int64_t>();
  // The expiry is the time of the exchange plus 3600 seconds. The exchange lies in the past, so
  // now plus 3600 is the upper bound, and the lower one allows ten seconds for the rest of the
  // run.
  EXPECT_GE(expiry, now() + 3590);
  EXPECT_LE(expiry, now() + 3600);
  EXPECT_TRUE(member(list[0], "instance_token").isNull()) << "no instance token outside broker mode";
  const auto profiles = services.requestsTo("/v1.0/me");
  ASSERT_EQ(profiles.size(), 1u);
  // The profile was fetched with the same access token that was then stored.
  EXPECT_EQ(profiles[0].header("Authorization"), "Bearer " + access);

  struct stat st {};
  ASSERT_EQ(stat(sandbox.configPath().c_str(), &st), 0);
  // The mask removes the file type bits from st_mode. What remains must let only the owner read
  // and write, since the file holds tokens.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  expectNoSecrets(r);
}

// Goes through four sign-ins on one configuration: a first account, a second one, the first again,
// and the second again after the active ID was cleared.
TEST_F(SignInTest, FurtherAccountsKeepTheActiveOneAndKnownAccountsKeepTheirPlace) {
  ASSERT_EQ(sandbox.run({"auth", "login"}, "", 30s).status, 0);
  const std::string firstToken = member(accounts()[0], "access_token").as<std::string>();

  services.signInAs(kBob);
  RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(r.out)[3], "Signed in as: bob@example.com");
  // The account count rises to 2, but ada remains active: signing in doesn't switch accounts when
  // one is already active.
  EXPECT_EQ(
      lines(r.out)[4],
      R"({"accounts":2,"active_account":"ada@example.com","active_account_id":"id-ada","status":"authenticated"})");

  services.signInAs({"id-ada", "ada@example.com", "", ""});
  r = sandbox.run({"auth", "login", "--account", "bob"}, "", 30s);  // --account plays no part
  ASSERT_EQ(r.status, 0) << r.err;
  json::Array list = accounts();
  ASSERT_EQ(list.size(), 2u);
  // ada's entry is updated where it stands. Her token is new, yet she is still first and the list
  // hasn't grown.
  EXPECT_EQ(member(list[0], "id"), json::Value("id-ada"));
  EXPECT_NE(member(list[0], "access_token"), json::Value(firstToken));
  EXPECT_EQ(member(list[1], "id"), json::Value("id-bob"));
  EXPECT_EQ(member(config(), "active_account"), json::Value("id-ada"));

  // With no active account, the account signed in becomes the active one.
  json::Object cfg = config().as<json::Object>();
  // Only the active ID is cleared. Both accounts stay in the file, so the next sign-in finds bob
  // already known.
  cfg["active_account"] = "";
  sandbox.writeConfig(json::toJson(cfg));
  services.signInAs(kBob);
  r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(member(config(), "active_account"), json::Value("id-bob"));
  // bob was matched by his ID and updated. A count of 3 would mean that he had been appended
  // again.
  EXPECT_EQ(accounts().size(), 2u);
}

// The cases share one sandbox and each uses a new ID, so accounts pile up and the last in the list
// is the one just signed in. A profile without either name is still accepted, with an empty user
// name.
TEST_F(SignInTest, UserNameFromProfile) {
  struct Case {
    const char* name;
    User user;
    const char* username;
  };
  const Case cases[] = {
      {"principal name preferred", {"id-1", "one@example.com", "one@mail.example.com", ""}, "one@example.com"},
      {"mail without principal name", {"id-2", "", "two@mail.example.com", "Two"}, "two@mail.example.com"},
      {"neither", {"id-3", "", "", ""}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.signInAs(c.user);
    const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines(r.out)[3], std::string("Signed in as: ") + c.username);
    EXPECT_EQ(member(accounts().back(), "id"), json::Value(c.user.id));
    EXPECT_EQ(member(accounts().back(), "username"), json::Value(c.username));
  }
}

// Each case breaks the sign-in at one point, and the sandbox is shared, so a configuration written
// by any of them would be noticed.
TEST_F(SignInTest, FailedSignInsStoreNothing) {
  const std::string x200(200, 'x');
  struct Case {
    const char* name;
    // Receives the real code and state and returns the query string that the browser will carry to
    // the callback.
    std::function<std::string(const std::string&, const std::string&)> callback;  // null: the normal one
    int tokenStatus;                                                              // 0: the token endpoint works
    std::string tokenBody;
    std::string error;
    // The page can report success although the command fails. In the last two cases the callback
    // itself is well formed, so the browser gets its 200 page, and the error arises later, in the
    // exchange.
    int pageStatus;
    const char* page;  // nullptr: the success page
  };
  // The error callback carries a valid code and state as well, so it shows that an error parameter
  // takes precedence over them. In the last case a body of 500 characters is cut to its first 200,
  // with an ellipsis added.
  const Case cases[] = {
      {"state mismatch", [](auto& code, auto&) { return "code=" + code + "&state=forged-state"; }, 0, "",
       "state mismatch — possible CSRF", 400, "state mismatch\n"},
      {"error callback",
       [](auto& code, auto& state) {
         return "error=access_denied&error_description=The+user+cancelled&code=" + code + "&state=" + state;
       },
       0, "", "authorization error: access_denied — The user cancelled", 400, "access_denied\n"},
      {"callback without code", [](auto&, auto& state) { return "state=" + state; }, 0, "",
       "no authorization code in callback", 400, "missing code\n"},
      {"code the platform never issued", [](auto&, auto& state) { return "code=forged&state=" + state; }, 0, "",
       "exchanging code: session expired or refresh token invalidated — run: velmora auth login", 200, nullptr},
      {"token endpoint failure with a long body", nullptr, 401, std::string(500, 'x'),
       "exchanging code: token endpoint 401: " + x200 + "…", 200, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's page, which the wait below could otherwise take for the current
    // one.
    browser.reset();
    services.setCallbackQuery(c.callback);
    services.failTokenRequests(c.tokenStatus, c.tokenBody);
    const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorOf(r), c.error);
    const auto out = lines(r.out);
    // The three progress lines are printed before the callback arrives. A fourth would be the
    // "Signed in as" line, which must not appear after a failure.
    ASSERT_EQ(out.size(), 3u) << "only the progress lines: " << r.out;
    EXPECT_EQ(out[0], "Opening browser for Microsoft authorization...");
    EXPECT_EQ(browser.waitForPageStatus(5s), c.pageStatus);
    if (c.page != nullptr) {
      EXPECT_EQ(browser.page(), c.page);
    } else {
      EXPECT_NE(browser.page().find("Account Connected"), std::string::npos);
    }
    EXPECT_FALSE(sandbox.configExists());
    expectNoSecrets(r);
  }
}

// With a secret in the environment the exchange gains a client_secret field, while the status
// command tells only that a secret exists.
TEST_F(SignInTest, ClientSecretFromTheEnvironmentIsSentButNeverShown) {
  sandbox.env["VELMORA_CLIENT_SECRET"] = "the-client-secret";
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto form = formOf(services.requestsTo(kTokenPath).at(0).body);
  EXPECT_EQ(form.at("client_secret"), "the-client-secret");
  expectNoSecrets(r);
  const RunResult status = sandbox.run({"auth", "status"});
  EXPECT_EQ(status.out,
            R"({"accounts":1,"active_account":"ada@example.com","has_client_id":true,"has_client_secret":true,)"
            R"("mode":"direct","status":"authenticated"})"
            "\n");
}

TEST_F(SignInTest, WithoutAnyClientIDNoBrowserOpens) {
  sandbox.binary = defaultBinary();  // built without a default client ID
  const RunResult r = sandbox.run({"auth", "login"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorOf(r), "client_id not set — run: velmora config set client_id <value>");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(browser.opened());
}

// Occupies the callback port on one loopback address at a time. Either one being taken must stop
// the sign-in, because the browser may resolve localhost to IPv4 or IPv6.
TEST_F(SignInTest, CallbackPortTakenFailsAtOnce) {
  struct Case {
    const char* name;
    int family;
    const char* error;
  };
  const Case cases[] = {
      {"on 127.0.0.1", AF_INET, "callback server: listen tcp 127.0.0.1:8765: bind: address already in use"},
      {"on ::1", AF_INET6, "callback server: listen tcp [::1]:8765: bind: address already in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int holder = ::socket(c.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int reuse = 1;  // earlier sign-ins may have left connections in TIME_WAIT
    ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    // Large enough for an address of either family. The length set in each branch tells bind how
    // much of it to read.
    sockaddr_storage a{};
    socklen_t len;
    if (c.family == AF_INET) {
      auto* in = reinterpret_cast<sockaddr_in*>(&a);
      in->sin_family = AF_INET;
      in->sin_port = htons(8765);
      in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      len = sizeof(sockaddr_in);
    } else {
      // Confines the holder to IPv6, so that this case is about ::1 alone.
      const int yes = 1;
      ::setsockopt(holder, IPPROTO_IPV6, IPV6_V6ONLY, &yes, sizeof yes);
      auto* in6 = reinterpret_cast<sockaddr_in6*>(&a);
      in6->sin6_family = AF_INET6;
      in6->sin6_port = htons(8765);
      in6->sin6_addr = in6addr_loopback;
      len = sizeof(sockaddr_in6);
    }
    // A failed bind is tolerated for IPv6 only, where the case is left out. For IPv4 the assertion
    // ends the test, since without the port held there is nothing to check.
    if (::bind(holder, reinterpret_cast<sockaddr*>(&a), len) != 0) {
      ::close(holder);
      ASSERT_EQ(c.family, AF_INET6) << "cannot hold 127.0.0.1:8765";
      continue;  // no IPv6 loopback here
    }
    // The holder must really listen, so the port is in use whatever address options the sign-in
    // sets on its own socket.
    ASSERT_EQ(::listen(holder, 4), 0);
    const auto start = Clock::now();
    const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
    // This limit is well below the 3 seconds this build waits for a callback, so a pass can't come
    // from the timeout.
    EXPECT_LT(Clock::now() - start, 1500ms);
    ::close(holder);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorOf(r), c.error);
    EXPECT_EQ(r.out, "") << "no URL to a callback that cannot come";
    EXPECT_FALSE(browser.opened());
    EXPECT_FALSE(sandbox.configExists());
  }
}

// The browser records the URL but doesn't follow it, so no callback arrives and only the time
// limit can end the run.
TEST_F(SignInTest, GivesUpWhenNoCallbackComes) {
  browser.setMode(doubles::FakeBrowser::Mode::kRecordOnly);
  const auto start = Clock::now();
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  const auto took = Clock::now() - start;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorOf(r), "timed out waiting for authorization");
  EXPECT_GE(took, 3s);  // this test build waits 3 seconds
  EXPECT_LT(took, 6s);
}

// The browser goes to the callback over ::1, which works only if the sign-in listens there as well
// as on 127.0.0.1.
TEST_F(SignInTest, CallbackOverIpv6Loopback) {
  if (!hasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this host";
  browser.setMode(doubles::FakeBrowser::Mode::kFollowIpv6);
  const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(browser.waitForPageStatus(5s), 200);
  EXPECT_EQ(accounts().size(), 1u);
}

// Runs velmora with its standard output going to a file, as `velmora auth login > out.txt` does.
class SignInToFileTest : public SignInTest {};

// Output to a file is normally held in a buffer until it fills or the program exits, unlike output
// to a terminal. The progress lines must be flushed before the wait, or a user watching the file
// would never see the URL in time.
TEST_F(SignInToFileTest, ProgressLinesReachAFileBeforeTheWait) {
  browser.setMode(doubles::FakeBrowser::Mode::kRecordOnly);
  const std::string outFile = sandbox.home() + "/out.txt";
  // The shell is run in place of velmora so that it can set up the redirection. The binary's path
  // is passed as $0, and exec lets velmora take over the shell's process, so its exit status is
  // the one returned.
  sandbox.binary = "/bin/sh";
  // run blocks until the process ends, so it goes to another thread while this one looks at the
  // file midway.
  auto run = std::async(std::launch::async, [&] {
    return sandbox.run({"-c", "exec \"$0\" auth login > \"$HOME/out.txt\"", kDirectBinary}, "", 30s);
  });
  const std::string url = browser.waitForURL(10s);
  ASSERT_FALSE(url.empty());
  std::this_thread::sleep_for(100ms);
  // The comparison below proves something only while velmora is running, because exiting would
  // flush the buffer anyway.
  ASSERT_EQ(run.wait_for(0ms), std::future_status::timeout) << "velmora should still be waiting";
  EXPECT_EQ(readFile(outFile),
            "Opening browser for Microsoft authorization...\nIf the browser does not open, visit:\n" + url + "\n");

  // The browser only recorded the URL, so the test works out the callback address itself and then
  // sends the request by hand, which lets the sign-in finish.
  const std::string callback = callbackURLFor(url);
  ASSERT_TRUE(callback.starts_with("http://localhost:8765/callback?code=")) << callback;
  EXPECT_EQ(
      statusLine(rawExchange(AF_INET, 8765, "GET " + targetOf(callback) + " HTTP/1.1\r\nHost: localhost\r\n\r\n")),
      "HTTP/1.1 200 OK");
  const RunResult r = run.get();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines(readFile(outFile)).at(3), "Signed in as: ada@example.com");
}

// Addresses of this host other than the loopback ones.
std::vector<sockaddr_in> otherAddresses() {
  std::vector<sockaddr_in> out;
  ifaddrs* list = nullptr;
  // On failure the list is empty, so the caller's loop has no address to try.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // Interfaces without an address have a null ifa_addr, which must be ruled out before its
    // family is read.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    const auto a = *reinterpret_cast<sockaddr_in*>(i->ifa_addr);
    if ((ntohl(a.sin_addr.s_addr) >> 24) != 127) out.push_back(a);
  }
  // The addresses were copied by value, so the list can be freed before they are returned.
  freeifaddrs(list);
  return out;
}

// Keeps one sign-in waiting while unsuitable connections and requests arrive, then sends the real
// callback. None of the earlier traffic may end the wait, use up the callback or delay the exit.
TEST_F(SignInTest, CallbackServerWithstandsBadInputAndTakesOnlyTheMatchingCallback) {
  browser.setMode(doubles::FakeBrowser::Mode::kRecordOnly);
  auto run = std::async(std::launch::async, [&] { return sandbox.run({"auth", "login"}, "", 30s); });
  const std::string url = browser.waitForURL(10s);
  ASSERT_FALSE(url.empty());

  // Nothing but this host can reach the callback.
  for (auto a : otherAddresses()) {
    a.sin_port = htons(8765);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The callback server listens on loopback only, so connecting to the same port through another
    // address of this host must fail.
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << "callback reachable off loopback";
    ::close(fd);
  }

  // A client that never finishes its request.
  const int slow = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in loopback{};
  loopback.sin_family = AF_INET;
  loopback.sin_port = htons(8765);
  loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(slow, reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
  // Sends exactly the 20 characters of an unfinished request line and leaves the connection open
  // until the end of the test. MSG_NOSIGNAL turns a closed peer into an error instead of a signal
  // that would kill the test.
  ASSERT_GT(::send(slow, "GET /callback?state=", 20, MSG_NOSIGNAL), 0);

  struct Case {
    const char* name;
    std::string request;
    const char* status;
  };
  // Some of these requests use the callback path itself. A callback with the wrong state would end
  // the sign-in, so the oversized query, which carries state=x and code=y, has to be rejected
  // before it is treated as one. Its padding is 2 << 20, or 2097152, characters.
  const Case cases[] = {
      {"another path", "GET /favicon.ico HTTP/1.1\r\nHost: localhost:8765\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"another method and path", "DELETE /callback.html HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"asterisk form", "OPTIONS * HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"malformed", "\x16\x03\x01\x02\x01 hello\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"huge query on the callback path",
       "GET /callback?state=x&code=y&pad=" + std::string(2 << 20, 'a') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"huge header", "GET /callback HTTP/1.1\r\nX-Pad: " + std::string(2 << 20, 'b') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"other protocol", "GET /callback HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(statusLine(rawExchange(AF_INET, 8765, c.request)), c.status);
  }
  // A flood of requests, all answered.
  std::vector<std::future<std::string>> flood;
  // Odd numbers go over IPv4 and even ones over IPv6, 150 of each. Each request has its own
  // thread, so many are open at once, next to the slow client.
  for (int i = 0; i < 300; ++i) {
    // The number is captured by value because the loop goes on changing its variable while the
    // threads run.
    flood.push_back(std::async(std::launch::async, [i] {
      return statusLine(
          rawExchange(i % 2 ? AF_INET : AF_INET6, 8765, "GET /flood/" + std::to_string(i) + " HTTP/1.1\r\n\r\n"));
    }));
  }
  int answered = 0;
  for (auto& f : flood) {
    const std::string status = f.get();
    if (status == "HTTP/1.1 404 Not Found")
      ++answered;
    else
      EXPECT_EQ(status, "connect failed") << "only IPv6 may be missing";
  }
  // On a host without IPv6 the 150 even requests can't connect, so only the 150 sent over IPv4 are
  // certain to be answered.
  EXPECT_GE(answered, 150);
  ASSERT_EQ(run.wait_for(0ms), std::future_status::timeout) << "none of that may end the sign-in";

  const std::string callback = callbackURLFor(url);
  // Timed from the real callback, while the unfinished connection is still open. It is closed only
  // after the run has returned, so a server waiting for that client would exceed the limit.
  const auto start = Clock::now();
  EXPECT_EQ(
      statusLine(rawExchange(AF_INET, 8765, "GET " + targetOf(callback) + " HTTP/1.1\r\nHost: localhost\r\n\r\n")),
      "HTTP/1.1 200 OK");
  const RunResult r = run.get();
  EXPECT_LT(Clock::now() - start, 2s) << "the slow client must not hold up the end";
  ::close(slow);
  EXPECT_EQ(r.status, 0) << r.err;
  // The sign-in completed with the account from the genuine callback, despite everything sent
  // before it.
  EXPECT_EQ(member(accounts().at(0), "id"), json::Value("id-ada"));
}

// Each run binds port 8765 again right after the last one released it. Connections from the
// earlier run may still be in TIME_WAIT, which must not make the port count as taken.
TEST_F(SignInTest, BackToBackSignInsReuseThePort) {
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    browser.reset();
    const RunResult r = sandbox.run({"auth", "login"}, "", 30s);
    ASSERT_EQ(r.status, 0) << r.err;
    // A served page shows that the new run's own listener took the callback.
    EXPECT_EQ(browser.waitForPageStatus(5s), 200);
  }
}

}  // namespace
}  // namespace velmora::e2e
