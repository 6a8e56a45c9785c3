// `velmora auth status` and `velmora auth logout`: they read and change only
// the configuration file.

#include "e2e/auth/sign_in.h"
#include "json/writer.h"

namespace velmora::e2e {
namespace {

// The expiry of 1 is long past, in Unix seconds, yet the status test expects "authenticated" for
// such an account: the status depends on an access token being there, not on its age.
json::Object account(const std::string& id, const std::string& username, const std::string& accessToken = "tok") {
  return {
      {"id", id}, {"username", username}, {"access_token", accessToken}, {"refresh_token", "r"}, {"token_expiry", 1}};
}

// Derives from the plain gtest fixture and not from SignInTest, so no identity service or browser
// double is started for these commands.
class AuthStatusTest : public ::testing::Test {
 protected:
  void write(const json::Object& cfg) { sandbox.writeConfig(json::toIndentedJson(cfg, 2)); }
  // Expects a configuration file to be there, so tests call it only after write().
  json::Value config() const { return parseJson(sandbox.readConfig()); }

  TempHome sandbox;
};

TEST_F(AuthStatusTest, Status) {
  // The second account is the active one, so a status that simply took the first would report the
  // wrong name. The file names the active account by id, while the output shows its username.
  const json::Object twoAccounts{
      {"client_id", ""},
      {"accounts", json::Array{account("id-a", "ada@example.com"), account("id-b", "bob@example.com")}},
      {"active_account", "id-b"}};
  // The variants are copies that each change one member: here the active account exists but has an
  // empty access token, below the active id matches no account.
  json::Object noToken = twoAccounts;
  noToken["accounts"] = json::Array{account("id-b", "bob@example.com", "")};
  json::Object dangling = twoAccounts;
  dangling["active_account"] = "id-gone";
  struct Case {
    const char* name;
    std::string binary;
    std::map<std::string, std::string> env;
    // Without a value no file is written at all, which differs from a file with empty members.
    std::optional<json::Object> cfg;
    const char* want;
  };
  // The expected texts are whole output lines, so member order counts, and so does a missing
  // member: the broker build prints no has_client_secret even with the secret set. The case with a
  // client ID in the file also has null for its accounts, which has to count as 0.
  const Case cases[] = {
      {"nothing stored",
       defaultBinary(),
       {},
       std::nullopt,
       R"({"accounts":0,"active_account":"","has_client_id":false,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
      {"secret in the environment",
       defaultBinary(),
       {{"VELMORA_CLIENT_SECRET", "s"}},
       std::nullopt,
       R"({"accounts":0,"active_account":"","has_client_id":false,"has_client_secret":true,"mode":"direct","status":"unauthenticated"})"},
      {"empty secret counts as none",
       defaultBinary(),
       {{"VELMORA_CLIENT_SECRET", ""}},
       std::nullopt,
       R"({"accounts":0,"active_account":"","has_client_id":false,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
      {"build with a default client ID",
       kDirectBinary,
       {},
       std::nullopt,
       R"({"accounts":0,"active_account":"","has_client_id":true,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
      {"build with a broker",
       kBrokerBinary,
       {{"VELMORA_CLIENT_SECRET", "s"}},
       std::nullopt,
       R"({"accounts":0,"active_account":"","has_client_id":true,"mode":"proxy","status":"unauthenticated"})"},
      {"client ID in the file",
       defaultBinary(),
       {},
       json::Object{{"client_id", "cid"}, {"accounts", nullptr}, {"active_account", ""}},
       R"({"accounts":0,"active_account":"","has_client_id":true,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
      {"active second account",
       defaultBinary(),
       {},
       twoAccounts,
       R"({"accounts":2,"active_account":"bob@example.com","has_client_id":false,"has_client_secret":false,"mode":"direct","status":"authenticated"})"},
      {"active account without access token",
       defaultBinary(),
       {},
       noToken,
       R"({"accounts":1,"active_account":"bob@example.com","has_client_id":false,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
      {"active account that is gone",
       defaultBinary(),
       {},
       dangling,
       R"({"accounts":2,"active_account":"","has_client_id":false,"has_client_secret":false,"mode":"direct","status":"unauthenticated"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own home, as a configuration file left by an earlier case would spoil the
    // ones that expect none.
    TempHome box;
    box.binary = c.binary;
    box.env = c.env;
    if (c.cfg) box.writeConfig(json::toIndentedJson(*c.cfg, 2));
    // No stored account matches "ignored", so the expected results also show that --account has no
    // influence on the status.
    const RunResult r = box.run({"auth", "status", "--account", "ignored"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(c.want) + "\n");
    EXPECT_EQ(box.configExists(), c.cfg.has_value()) << "status never writes";
  }
}

TEST_F(AuthStatusTest, StatusAsText) {
  const RunResult r = sandbox.run({"auth", "status", "-o", "text"});
  // The lines follow the member order of the JSON output, and an empty value still leaves the
  // space after its colon.
  EXPECT_EQ(r.out,
            "accounts: 0\nactive_account: \nhas_client_id: false\nhas_client_secret: false\nmode: direct\n"
            "status: unauthenticated\n");
}

TEST_F(AuthStatusTest, LogoutHandsOverToTheNextAccount) {
  write({{"client_id", "cid"},
         {"accounts", json::Array{account("id-a", "ada@example.com"), account("id-b", "bob@example.com")}},
         {"active_account", "id-a"}});
  // Ada is active and is the one signed out. Had --account counted, bob would be gone and the
  // status below would name ada.
  RunResult r = sandbox.run({"auth", "logout", "--account", "bob"});  // --account plays no part
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"status\":\"logged_out\"}\n");
  r = sandbox.run({"auth", "status"});
  EXPECT_NE(r.out.find(R"("accounts":1,"active_account":"bob@example.com")"), std::string::npos) << r.out;

  // Signing out the last account leaves an empty array and no active account, but keeps the client
  // ID. The next sign-out then has nobody to act on and fails.
  ASSERT_EQ(sandbox.run({"auth", "logout"}).status, 0);
  const json::Value cfg = config();
  EXPECT_EQ(member(cfg, "accounts"), json::Value(json::Array{}));
  EXPECT_EQ(member(cfg, "active_account"), json::Value(""));
  EXPECT_EQ(member(cfg, "client_id"), json::Value("cid"));

  r = sandbox.run({"auth", "logout"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorOf(r), "no active account — run: velmora auth login");
  EXPECT_EQ(r.out, "");
}

// Settings that belong to no account have to survive: only the accounts and the active account are
// reset.
TEST_F(AuthStatusTest, LogoutAllKeepsClientIDAndAliases) {
  write({{"client_id", "cid"},
         {"accounts", json::Array{account("id-a", "ada@example.com"), account("id-b", "bob@example.com")}},
         {"active_account", "id-b"},
         {"aliases", json::Object{{"inbox", "mail list --folder inbox"}}}});
  const RunResult r = sandbox.run({"auth", "logout", "--all"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"status\":\"logged_out\"}\n");
  const json::Value cfg = config();
  // With --all the list becomes null, whereas signing out one by one ends in an empty array. The
  // status at the end shows that null is read back as 0 accounts.
  EXPECT_TRUE(member(cfg, "accounts").isNull()) << sandbox.readConfig();
  EXPECT_EQ(member(cfg, "active_account"), json::Value(""));
  EXPECT_EQ(member(cfg, "client_id"), json::Value("cid"));
  EXPECT_EQ(member(cfg, "aliases"), json::Value(json::Object{{"inbox", "mail list --folder inbox"}}));
  EXPECT_NE(sandbox.run({"auth", "status"}).out.find(R"("accounts":0,"active_account":"")"), std::string::npos);
}

}  // namespace
}  // namespace velmora::e2e
