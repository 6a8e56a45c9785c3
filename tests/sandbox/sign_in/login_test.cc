// `velmora auth login` against the sandbox, as the demo does it: a velmora
// built to sign in at the sandbox, a browser that follows the authorize page's
// redirect to the callback, then Graph calls and a token refresh.

#include <gtest/gtest.h>

#include <chrono>

#include "doubles/fake_browser.h"
#include "e2e/harness.h"
#include "e2e/runs.h"
#include "json/reader.h"
#include "sandbox/client.h"
#include "sandbox/seed.h"

namespace velmora::sandbox::testing {
namespace {

using namespace std::chrono_literals;

TEST(SandboxSignIn, TheRealSignInFlowCompletesAgainstTheSandbox) {
  Options o;
  o.port = VELMORA_SANDBOX_SIGN_IN_PORT;
  Service service(o);
  service.start();
  doubles::FakeBrowser browser;
  e2e::TempHome user;
  user.binary = VELMORA_SANDBOX_SIGN_IN_BINARY;
  user.env["PATH"] = browser.path();

  const e2e::RunResult login = user.run({"auth", "login"}, "", 60s);
  ASSERT_EQ(login.status, 0) << login.err;
  EXPECT_NE(login.out.find("\nSigned in as: dana.whitfield@larkspur.example\n"), std::string::npos) << login.out;
  EXPECT_EQ(browser.waitForPageStatus(5s), 200) << "the callback answered the browser with its success page";
  std::map<std::string, json::Value> config;
  json::decode(user.readConfig(), config);
  EXPECT_EQ(config["client_id"], json::Value(kDemoClientId)) << "the build's default client ID was stored";

  const e2e::RunResult listed = user.run({"mail", "list", "--top", "3"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  json::Value messages;
  json::decode(listed.out, messages);
  EXPECT_EQ(messages.as<json::Array>().size(), 3U);

  const std::string before = user.readConfig();
  const e2e::RunResult refreshed = user.run({"auth", "refresh"});
  ASSERT_EQ(refreshed.status, 0) << refreshed.err;
  EXPECT_NE(user.readConfig(), before) << "new tokens were stored";
  EXPECT_EQ(user.run({"mail", "list", "--top", "1"}).status, 0) << "the renewed token works";
}

}  // namespace
}  // namespace velmora::sandbox::testing
