/*
 * Checks token renewal against a local HTTP server that plays the token endpoint. Each test stores
 * two accounts in a configuration file, calls EnsureValidToken or Refresh on a loaded copy, and
 * then looks at three places: the copy in memory, the file read back, and the requests the server
 * recorded. The answer is steered through status_ and answer_, which the server's handler reads on
 * each request. Because the file is shared by the tests, SetUp removes it and store writes it
 * anew.
 */
#include "auth/refresh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "auth/settings.h"
#include "config/config.h"
#include "doubles/quick_server.h"
#include "support/url.h"

namespace velmora::auth {
namespace {

// Every test of this program uses one configuration file in a private directory.
const std::string configDir = [] {
  // mkdtemp overwrites the X characters in place, so the template has to be a writable array and
  // not a string literal.
  char tmpl[] = "/tmp/velmora-unit-auth-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  return dir;
}();
// Must stay below configDir: within one source file, globals are initialised in the order they are
// defined.
const std::string configPath = configDir + "/config.json";

std::int64_t now() { return static_cast<std::int64_t>(std::time(nullptr)); }

class RefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::remove(configDir + "/config.json");
    // The handler captures this and reads the members when a request arrives, so a test can change
    // the answer after the server has started. The "common" in the route has to match the tenant
    // that settings_ holds by default.
    server_.on("POST", "/common/oauth2/v2.0/token", [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(answer_, "application/json");
    });
    server_.start();
    settings_.authorityURL = server_.url() + "/";
    settings_.defaultClientID = "default-cid";
  }

  // Two accounts; the second one ("bob") is the one the tests renew.
  void store(std::int64_t bobExpiry, const std::string& clientID = "cid") {
    config::Config cfg;
    cfg.Path = configPath;
    cfg.ClientID = clientID;
    // Alice is the active account and has an hour left, so she is not due for renewal. Bob must
    // stay second, because the tests read him as Accounts[1].
    cfg.Accounts = {{"id-a", "alice@example.com", "at-a", "rt-a", now() + 3600, ""},
                    {"id-b", "bob@example.com", "at-b", "rt-b", bobExpiry, ""}};
    cfg.ActiveAccountID = "id-a";
    cfg.Save();
  }
  // Decodes the recorded form bodies in order of arrival, so back() is the latest request. If a
  // key is repeated, emplace keeps its first value.
  std::vector<std::map<std::string, std::string>> forms() const {
    std::vector<std::map<std::string, std::string>> out;
    for (const auto& r : server_.requests()) {
      std::map<std::string, std::string> f;
      for (auto& [k, v] : support::parseQuery(r.body)) f.emplace(k, v);
      out.push_back(f);
    }
    return out;
  }

  doubles::QuickServer server_;
  Settings settings_;
  int status_ = 200;
  std::string answer_ = R"({"access_token":"at-new","refresh_token":"rt-new","expires_in":3600})";
};

TEST_F(RefreshTest, EnsureValidTokenRenewsOnlyWhenDue) {
  struct Case {
    const char* name;
    std::int64_t expiresIn;  // relative to now, 0 meaning "never set"
    bool renews;
  };
  // The rows lie on both sides of a margin of about 300 seconds: a token is renewed while it still
  // works, shortly before it expires.
  const Case cases[] = {
      {"301 seconds left", 301, false},
      {"299 seconds left", 299, true},
      {"expired", -10, true},
      {"never set", 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The server keeps its requests between rows, and the count below must cover this row only.
    server_.clearRequests();
    // Zero is stored as it is, not as an offset from now, to give an expiry that was never set.
    store(c.expiresIn == 0 ? 0 : now() + c.expiresIn);
    config::Config cfg = config::Load(configPath);
    EnsureValidToken(cfg, "bob", settings_);
    ASSERT_EQ(server_.requests().size(), c.renews ? 1u : 0u);
    const config::Config saved = config::Load(configPath);
    // The caller's copy and the file must agree, so a renewal has to update both.
    for (const config::Config* view : std::vector<const config::Config*>{&cfg, &saved}) {
      const config::Account& bob = view->Accounts[1];
      EXPECT_EQ(bob.AccessToken, c.renews ? "at-new" : "at-b");
      EXPECT_EQ(bob.RefreshToken, c.renews ? "rt-new" : "rt-b");
      if (c.renews) {
        // The answer's expires_in of 3600 is relative and is stored as an absolute time; 5 seconds
        // of slack allow for the clock moving on during the test.
        EXPECT_NEAR(static_cast<double>(bob.TokenExpiry), static_cast<double>(now() + 3600), 5);
      }
      // Renewing one account must not touch the other.
      EXPECT_EQ(view->Accounts[0].AccessToken, "at-a");
    }
    if (c.renews) {
      EXPECT_EQ(forms()[0].at("refresh_token"), "rt-b");
    }
  }
}

TEST_F(RefreshTest, RefreshKeepsTokensTheAnswerLeavesOut) {
  struct Case {
    const char* name;
    std::string answer;
    const char* refreshToken;
  };
  // An absent and an empty refresh token mean the same: the old one is kept, since losing it would
  // force a new login. Only a non-empty one replaces it.
  const Case cases[] = {
      {"no refresh token in answer", R"({"access_token":"at-2","expires_in":60})", "rt-b"},
      {"empty refresh token in answer", R"({"access_token":"at-2","refresh_token":"","expires_in":60})", "rt-b"},
      {"rotated refresh token", R"({"access_token":"at-2","refresh_token":"rt-2","expires_in":60})", "rt-2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Bob still has an hour left, which shows that Refresh renews without looking at the expiry,
    // unlike EnsureValidToken.
    store(now() + 3600);
    answer_ = c.answer;
    config::Config cfg = config::Load(configPath);
    Refresh(cfg, "id-b", settings_);
    EXPECT_EQ(config::Load(configPath).Accounts[1].RefreshToken, c.refreshToken);
    EXPECT_EQ(config::Load(configPath).Accounts[1].AccessToken, "at-2");
    EXPECT_EQ(cfg.Accounts[1].RefreshToken, c.refreshToken);
  }
}

TEST_F(RefreshTest, ClientIDAndSecret) {
  // With no client ID in the file, the default from the settings is used, and the renewal also
  // saves it.
  store(now() + 3600, "");
  settings_.clientSecret = "env-secret";  // as VELMORA_CLIENT_SECRET
  config::Config cfg = config::Load(configPath);
  EXPECT_TRUE(HasClientSecret(cfg, settings_));
  Refresh(cfg, "", settings_);  // the active account
  EXPECT_EQ(config::Load(configPath).ClientID, "default-cid");
  EXPECT_EQ(cfg.ClientID, "default-cid");
  EXPECT_EQ(forms().back().at("client_id"), "default-cid");
  EXPECT_EQ(forms().back().at("client_secret"), "env-secret");
  EXPECT_EQ(forms().back().at("refresh_token"), "rt-a");

  // A secret in the configuration wins over the one in the settings, which is still set here.
  cfg.ClientSecret = "memory-secret";
  Refresh(cfg, "", settings_);
  EXPECT_EQ(forms().back().at("client_secret"), "memory-secret");

  settings_.clientSecret.clear();
  cfg.ClientSecret.clear();
  EXPECT_FALSE(HasClientSecret(cfg, settings_));
  Refresh(cfg, "", settings_);
  // Without a secret the field is left out of the form altogether, not sent empty.
  EXPECT_EQ(forms().back().count("client_secret"), 0u);
}

TEST_F(RefreshTest, FailuresLeaveTheFileAlone) {
  struct Case {
    const char* name;
    std::string account;
    std::int64_t bobExpiry;
    const char* bobRefreshToken;
    int status;
    std::string want;
    size_t requests;
  };
  // Bob's expiry of 0 makes renewal due in each row that finds him. The last two rows must fail
  // before anything is sent, hence zero requests; their status of 200 never comes into play.
  const Case cases[] = {
      {"revoked refresh token", "bob", 0, "rt-b", 400,
       "refreshing token: session expired or refresh token invalidated — run: velmora auth login", 1},
      {"endpoint failure", "bob", 0, "rt-b", 503, "refreshing token: token endpoint 503: {\"error\":\"x\"}", 1},
      {"no refresh token", "bob", 0, "", 200, "no refresh token — run: velmora auth login", 0},
      {"unknown account", "carol", 0, "rt-b", 200,
       "account not found: \"carol\" — run 'velmora accounts list' to see signed-in accounts", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clearRequests();
    store(c.bobExpiry);
    // store always writes "rt-b", so the row's own refresh token is put in by a second load and
    // save.
    config::Config before = config::Load(configPath);
    before.Accounts[1].RefreshToken = c.bobRefreshToken;
    before.Save();
    status_ = c.status;
    answer_ = c.status == 400 ? R"({"error":"invalid_grant"})" : R"({"error":"x"})";
    config::Config cfg = config::Load(configPath);
    try {
      EnsureValidToken(cfg, c.account, settings_);
      ADD_FAILURE() << "no error";
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), c.want);
    }
    EXPECT_EQ(server_.requests().size(), c.requests);
    // A failed renewal must leave the old access token both in the file and in the caller's copy.
    EXPECT_EQ(config::Load(configPath).Accounts[1].AccessToken, "at-b");
    EXPECT_EQ(cfg.Accounts[1].AccessToken, "at-b");
  }
}

TEST_F(RefreshTest, ConcurrentCallersRenewOnce) {
  // 100 seconds left is inside the renewal margin, so each caller that loads this state finds the
  // token due.
  store(now() + 100);
  std::vector<std::future<std::string>> tokens;
  for (int i = 0; i < 8; ++i) {
    tokens.push_back(std::async(std::launch::async, [this] {
      // Each thread works on its own copy, so the threads share only the file. A caller that
      // loaded the old token but comes second has to pick up the new one from there instead of
      // sending "rt-b" again.
      config::Config cfg = config::Load(configPath);
      EnsureValidToken(cfg, "id-b", settings_);
      return cfg.Accounts[1].AccessToken;
    }));
  }
  // Collecting all eight results first ensures that no caller is still running when the requests
  // are counted.
  for (auto& t : tokens) EXPECT_EQ(t.get(), "at-new");
  EXPECT_EQ(server_.requests().size(), 1u);
}

}  // namespace
}  // namespace velmora::auth
