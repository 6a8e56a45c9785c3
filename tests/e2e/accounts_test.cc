// The `accounts` commands, run as a user would.

#include <gtest/gtest.h>

#include "e2e/harness.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

// Three accounts whose user names share "example"; the active ID is a placeholder.
std::string threeAccounts(const std::string& active) {
  // The ID comes from the first letter of the user name, so bob, alice and carol become id-b, id-a
  // and id-c. The order is deliberately not alphabetical: a listing or a first match that followed
  // anything but the order in the file would show. Each access token contains its account's ID, as
  // in "at-id-b", so a test can search the saved file for one account's token.
  std::string accounts;
  for (const char* user : {"bob@one.example.com", "alice@two.example.com", "carol@three.example.org"}) {
    const std::string id = std::string("id-") + user[0];
    if (!accounts.empty()) accounts += ",";
    accounts += R"({"id":")" + id + R"(","username":")" + user + R"(","access_token":"at-)" + id +
                R"(","refresh_token":"rt","token_expiry":1})";
  }
  return R"({"client_id":"cid","accounts":[)" + accounts + R"(],"active_account":")" + active + R"("})";
}

// The listing keeps the file's order and compares each ID with active_account. An active ID that
// matches no account marks none and is no error. With no accounts, JSON still prints an empty
// array, while text prints nothing.
TEST(AccountsList, MarksExactlyTheActiveAccount) {
  struct Case {
    const char* name;
    std::string config;
    std::vector<std::string> args;
    const char* want;
  };
  const Case cases[] = {
      {"json",
       threeAccounts("id-a"),
       {"accounts", "list"},
       "[{\"id\":\"id-b\",\"username\":\"bob@one.example.com\",\"active\":false},"
       "{\"id\":\"id-a\",\"username\":\"alice@two.example.com\",\"active\":true},"
       "{\"id\":\"id-c\",\"username\":\"carol@three.example.org\",\"active\":false}]\n"},
      {"dangling active id",
       threeAccounts("gone"),
       {"accounts", "list", "-o", "table"},
       "ID    USERNAME                 ACTIVE\n"
       "id-b  bob@one.example.com      false\n"
       "id-a  alice@two.example.com    false\n"
       "id-c  carol@three.example.org  false\n"},
      {"no file", "", {"accounts", "list"}, "[]\n"},
      {"no accounts in text form", "{}", {"accounts", "list", "-o", "text"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome sb;
    // An empty string stands for no configuration file at all; "{}" is a file without accounts.
    if (!c.config.empty()) sb.writeConfig(c.config);
    const RunResult r = sb.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
}

// "EXAMPLE" occurs in all three user names once case is ignored, so the first account in the file,
// id-b, wins over id-a, which was active until then.
TEST(AccountsUse, SelectsTheFirstMatchAndSaves) {
  struct Case {
    const char* name;
    const char* arg;
    const char* wantOut;
    const char* wantActive;
  };
  const Case cases[] = {
      {"shared fragment picks the earlier account", "EXAMPLE",
       "{\"id\":\"id-b\",\"status\":\"active\",\"username\":\"bob@one.example.com\"}\n", "id-b"},
      {"exact id", "id-c", "{\"id\":\"id-c\",\"status\":\"active\",\"username\":\"carol@three.example.org\"}\n",
       "id-c"},
      {"case-insensitive fragment", "Alice",
       "{\"id\":\"id-a\",\"status\":\"active\",\"username\":\"alice@two.example.com\"}\n", "id-a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome sb;
    sb.writeConfig(threeAccounts("id-a"));
    const RunResult r = sb.run({"accounts", "use", c.arg});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    // A second run reads the choice back from the file, which the first run's output alone would
    // not prove.
    EXPECT_EQ(sb.run({"config", "get", "active_account", "-o", "text"}).out,
              std::string("active_account: ") + c.wantActive + "\n");
  }

  TempHome sb;
  // This text is compact while the program saves indented JSON, so even a rewrite with the same
  // values would fail the comparison below.
  const std::string before = threeAccounts("id-a");
  sb.writeConfig(before);
  const RunResult r = sb.run({"accounts", "use", "dave"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r),
            "account not found: \"dave\" \u2014 run 'velmora accounts list' to see signed-in accounts");
  EXPECT_EQ(sb.readConfig(), before) << "a failure leaves the file as it was";
}

TEST(AccountsRemove, RemovesTokensAndHandsOverTheActiveRole) {
  TempHome sb;
  sb.writeConfig(threeAccounts("id-b"));
  RunResult r = sb.run({"accounts", "remove", "bob"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"id\":\"id-b\",\"status\":\"removed\",\"username\":\"bob@one.example.com\"}\n");
  // Removing the active id-b makes id-a active, the first account left in the file.
  EXPECT_EQ(sb.run({"accounts", "list", "-o", "text"}).out,
            "{\"id\":\"id-a\",\"username\":\"alice@two.example.com\",\"active\":true}\n"
            "{\"id\":\"id-c\",\"username\":\"carol@three.example.org\",\"active\":false}\n");
  // Only the access token can be searched for, since all three accounts share the refresh token
  // "rt".
  EXPECT_EQ(sb.readConfig().find("at-id-b"), std::string::npos) << "the tokens are gone from the file";

  ASSERT_EQ(sb.run({"accounts", "remove", "id-a"}).status, 0);
  ASSERT_EQ(sb.run({"accounts", "remove", "carol"}).status, 0);
  // Removing the last account leaves an empty array, not null, and an empty active ID; the client
  // ID stays.
  EXPECT_EQ(sb.readConfig(), "{\n  \"client_id\": \"cid\",\n  \"accounts\": [],\n  \"active_account\": \"\"\n}");

  r = sb.run({"accounts", "use"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "accepts 1 arg(s), received 0");
}

}  // namespace
}  // namespace velmora::e2e
