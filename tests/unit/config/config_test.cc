/*
 * Tests the in-memory Config: finding the active account, resolving an account from text, changing
 * the account list, reading and setting keys, masking and aliases. No test here touches a file;
 * the cases build a Config by hand and look at its fields, its JSON form or the message of the
 * error thrown. The accounts are tied to the active one by ID alone, so many cases check what
 * happens when that ID is empty, matches nothing or is removed.
 */
#include "config/config.h"

#include <gtest/gtest.h>

#include "json/writer.h"
#include "support/error.h"

namespace velmora::config {
namespace {

// Tokens and expiry keep their defaults, so an account made here doesn't count as authenticated
// until a test gives it an access token.
Account account(const char* id, const char* username) {
  Account a;
  a.ID = id;
  a.Username = username;
  return a;
}

// Returns a marker when nothing is thrown, so an unexpected success shows up as a readable
// mismatch. Exceptions other than support::Error pass through.
std::string errorOf(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const support::Error& e) {
    return e.message();
  }
  return "(no error)";
}

// An empty active ID and an ID that matches no account give different messages, but
// IsAuthenticated answers false for both instead of throwing.
TEST(ActiveAccount, MissingOrDangling) {
  Config empty;
  EXPECT_EQ(errorOf([&] { empty.ActiveAccount(); }), "no active account \u2014 run: velmora auth login");
  EXPECT_FALSE(empty.IsAuthenticated());

  Config dangling;
  dangling.Accounts = {account("1", "a@x.com")};
  dangling.ActiveAccountID = "2";
  EXPECT_EQ(errorOf([&] { dangling.ActiveAccount(); }), "active account not found \u2014 run: velmora auth login");
  EXPECT_FALSE(dangling.IsAuthenticated());
}

// Reports the same situations as a null pointer where ActiveAccount throws.
TEST(FindActive, TheActiveAccountOrNone) {
  Config cfg;
  EXPECT_EQ(cfg.findActive(), nullptr) << "no active account ID";
  cfg.Accounts = {account("1", "a@x.com"), account("2", "b@x.com")};
  EXPECT_EQ(cfg.findActive(), nullptr) << "accounts but no active account ID";
  cfg.ActiveAccountID = "3";
  EXPECT_EQ(cfg.findActive(), nullptr) << "an ID no account has";
  cfg.ActiveAccountID = "2";
  ASSERT_NE(cfg.findActive(), nullptr);
  // Comparing addresses shows that the result points into Accounts and is not a copy, so changes
  // made through it reach the config.
  EXPECT_EQ(cfg.findActive(), &cfg.Accounts[1]) << "the stored record itself";
  // Selects the const overload, which must find the same record.
  const Config& constant = cfg;
  EXPECT_EQ(constant.findActive(), &cfg.Accounts[1]);
}

// The account has no refresh token, which shows that none is needed for a true result.
TEST(IsAuthenticated, NeedsAnAccessTokenOnly) {
  Config cfg;
  cfg.Accounts = {account("1", "a@x.com")};
  cfg.ActiveAccountID = "1";
  EXPECT_FALSE(cfg.IsAuthenticated());
  cfg.ActiveAccount().AccessToken = "tok";  // the reference designates the stored record
  cfg.Accounts[0].TokenExpiry = 1;          // long expired: expiry is not looked at
  EXPECT_TRUE(cfg.IsAuthenticated());
}

// The text matches as a fragment of the user name, ignoring case, or as an exact ID. "example.com"
// occurs in the first two user names and gives id-bob, the earlier one. "alice" is the whole ID of
// the last account but also a fragment of the second one's user name, and the second wins.
TEST(ResolveAccount, FragmentCaseAndOrder) {
  Config cfg;
  // The order of these accounts decides several expected results, so new ones should be added with
  // care.
  cfg.Accounts = {account("id-bob", "bob@one.example.com"), account("id-alice", "alice@two.example.com"),
                  account("Straße-id", "STRASSE@x.org"), account("alice", "zed@three.org")};
  // The active account is not the first in the list, so the empty-text case can't pass by simply
  // returning the first one.
  cfg.ActiveAccountID = "id-alice";
  struct Case {
    const char* name;
    const char* text;
    const char* wantID;
  };
  const Case cases[] = {
      {"empty means active", "", "id-alice"},
      {"upper-case fragment", "ALICE", "id-alice"},
      {"common suffix picks the first", "example.com", "id-bob"},
      {"exact id", "id-bob", "id-bob"},
      {"earlier user-name match beats a later exact id", "alice", "id-alice"},
      {"whole user name", "bob@one.example.com", "id-bob"},
      {"non-ASCII id compared exactly", "Straße-id", "Straße-id"},
      {"user name lower-cased before matching", "strasse@", "Straße-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cfg.ResolveAccount(c.text).ID, c.wantID);
  }
}

// The text is quoted with escapes, so a newline in it shows as \n and the message stays on one
// line. "ID-BOB" fails because IDs are compared exactly and the user name doesn't contain
// "id-bob".
TEST(ResolveAccount, NotFoundQuotesTheText) {
  struct Case {
    const char* name;
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {"plain", "nobody", "account not found: \"nobody\" \u2014 run 'velmora accounts list' to see signed-in accounts"},
      {"quote and backslash escaped", "a\"b\\c",
       "account not found: \"a\\\"b\\\\c\" \u2014 run 'velmora accounts list' to see signed-in accounts"},
      {"control character escaped", "x\ny",
       "account not found: \"x\\ny\" \u2014 run 'velmora accounts list' to see signed-in accounts"},
      {"id differs in case", "ID-BOB",
       "account not found: \"ID-BOB\" \u2014 run 'velmora accounts list' to see signed-in accounts"},
  };
  Config cfg;
  cfg.Accounts = {account("id-bob", "bob@one.example.com")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { cfg.ResolveAccount(c.text); }), c.want);
  }
  // Empty text asks for the active account, so an empty config reports the missing login and not
  // an unknown account.
  Config none;
  EXPECT_EQ(errorOf([&] { none.ResolveAccount(""); }), "no active account \u2014 run: velmora auth login");
}

// Four bytes at each end are shown once the token is longer than eight; at eight, both ends
// together would reveal it whole. With nine bytes just the "5" is hidden. The mask has a fixed
// width and so doesn't give away the token's length.
TEST(MaskToken, Lengths) {
  struct Case {
    const char* name;
    std::string token;
    const char* want;
  };
  const Case cases[] = {
      {"empty", "", "****"},
      {"eight bytes", "12345678", "****"},
      {"nine bytes", "123456789", "1234****6789"},
      {"long", "abcdefghijklmnopqrstuvwxyz", "abcd****wxyz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskToken(c.token), c.want);
  }
}

// Accounts are matched by ID: "1" is replaced at its old position, "3" is new and goes to the end.
// The active ID doesn't change.
TEST(UpsertAccount, ReplacesInPlaceOrAppends) {
  Config cfg;
  cfg.Accounts = {account("1", "a"), account("2", "b")};
  cfg.ActiveAccountID = "2";
  Account changed = account("1", "a2");
  changed.AccessToken = "new";
  cfg.UpsertAccount(changed);
  cfg.UpsertAccount(account("3", "c"));
  ASSERT_EQ(cfg.Accounts.size(), 3u);
  EXPECT_EQ(cfg.Accounts[0].Username, "a2");
  EXPECT_EQ(cfg.Accounts[0].AccessToken, "new");
  EXPECT_EQ(cfg.Accounts[2].ID, "3");
  EXPECT_EQ(cfg.ActiveAccountID, "2");
}

// When the active account is removed, the first remaining one takes over: removing "3" from 1, 2,
// 3 makes "1" active. With no account left the active ID becomes empty.
TEST(RemoveAccount, ActiveMovesAndEmptyListIsPresent) {
  struct Case {
    const char* name;
    std::vector<const char*> ids;
    const char* active;
    const char* remove;
    std::vector<const char*> wantIDs;
    const char* wantActive;
  };
  const Case cases[] = {
      {"active first of three", {"1", "2", "3"}, "1", "1", {"2", "3"}, "2"},
      {"inactive keeps the active", {"1", "2", "3"}, "3", "2", {"1", "3"}, "3"},
      {"active last hands over to the first", {"1", "2", "3"}, "3", "3", {"1", "2"}, "1"},
      {"only account", {"1"}, "1", "1", {}, ""},
      {"unknown id changes nothing", {"1", "2"}, "2", "9", {"1", "2"}, "2"},
      {"duplicates all go", {"1", "2", "1"}, "1", "1", {"2"}, "2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    // The ID doubles as the user name, which plays no part in removal.
    for (const char* id : c.ids) cfg.Accounts.push_back(account(id, id));
    cfg.ActiveAccountID = c.active;
    cfg.RemoveAccount(c.remove);
    std::vector<std::string> ids;
    for (const auto& a : cfg.Accounts) ids.push_back(a.ID);
    EXPECT_EQ(ids, std::vector<std::string>(c.wantIDs.begin(), c.wantIDs.end()));
    EXPECT_EQ(cfg.ActiveAccountID, c.wantActive);
  }

  // Accounts tells an absent list from an empty one, and the two are saved differently, so removal
  // must not turn one into the other.
  Config filled;
  filled.UpsertAccount(account("1", "a"));
  filled.RemoveAccount("1");
  EXPECT_FALSE(filled.Accounts.null()) << "a list emptied one by one is written as []";
  Config never;
  never.RemoveAccount("1");
  EXPECT_TRUE(never.Accounts.null()) << "removing nothing keeps an absent list absent";
}

// The hyphen and underscore spellings reach the same field, and keys are case-sensitive. The
// active account can be read through Get but not changed through Set.
TEST(GetSet, BothSpellingsAndUnknownKeys) {
  Config cfg;
  cfg.ActiveAccountID = "act";
  cfg.Set("client-id", "hyphen");
  EXPECT_EQ(cfg.Get("client_id"), "hyphen");
  // An empty value is accepted and clears the field; the next Set gives it a value the table can
  // recognise.
  cfg.Set("client_id", "");
  EXPECT_EQ(cfg.Get("client-id"), "");
  cfg.Set("client_id", "under");
  struct Case {
    const char* name;
    const char* key;
    const char* want;
  };
  const Case gets[] = {
      {"client underscore", "client_id", "under"},
      {"client hyphen", "client-id", "under"},
      {"active underscore", "active_account", "act"},
      {"active hyphen", "active-account", "act"},
      {"mixed case is unknown", "Client_ID", "error: unknown config key: Client_ID"},
      {"other key", "tenant", "error: unknown config key: tenant"},
  };
  // Errors are folded into the result string, so values and failures share one expected column.
  for (const auto& c : gets) {
    SCOPED_TRACE(c.name);
    std::string got;
    try {
      got = cfg.Get(c.key);
    } catch (const support::Error& e) {
      got = "error: " + e.message();
    }
    EXPECT_EQ(got, c.want);
  }
  const Case sets[] = {
      {"active account is read-only", "active_account", "unknown config key: active_account"},
      {"active account hyphen too", "active-account", "unknown config key: active-account"},
      {"unknown", "Client-Id", "unknown config key: Client-Id"},
  };
  for (const auto& c : sets) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(errorOf([&] { cfg.Set(c.key, "x"); }), c.want);
  }
  // The rejected calls above must have left both fields as they were.
  EXPECT_EQ(cfg.ClientID, "under");
  EXPECT_EQ(cfg.ActiveAccountID, "act");
}

// Tokens are masked while expiry, ID and user name are shown as they are. An unset token gets the
// same mask as a short one such as "short", so the output doesn't tell the two apart.
TEST(Redacted, MasksTokensAndMarksActive) {
  Config cfg;
  cfg.ClientID = "cid";
  Account a = account("1", "a@x");
  a.AccessToken = "AAAAaccess-tokenZZZZ";
  a.RefreshToken = "short";
  a.TokenExpiry = 1700000000;
  a.InstanceToken = "123456789";
  cfg.Accounts = {a, account("2", "b@x")};
  cfg.ActiveAccountID = "1";
  // Set so that the expected text shows aliases being left out.
  cfg.SetAlias("u", "mail list");
  EXPECT_EQ(json::toJson(cfg.Redacted()),
            "{\"accounts\":["
            "{\"access_token\":\"AAAA****ZZZZ\",\"active\":true,\"id\":\"1\",\"instance_token\":\"1234****6789\","
            "\"refresh_token\":\"****\",\"token_expiry\":1700000000,\"username\":\"a@x\"},"
            "{\"access_token\":\"****\",\"active\":false,\"id\":\"2\",\"instance_token\":\"****\","
            "\"refresh_token\":\"****\",\"token_expiry\":0,\"username\":\"b@x\"}],"
            "\"active_account\":\"1\",\"client_id\":\"cid\"}");
  // A missing account list is shown here as [], although saving the same config writes null.
  EXPECT_EQ(json::toJson(Config().Redacted()), "{\"accounts\":[],\"active_account\":\"\",\"client_id\":\"\"}");
}

// Setting an existing name overwrites its value, and removing an unknown name does nothing and
// throws nothing.
TEST(Aliases, SetReplacesAndRemoveIgnoresMissing) {
  Config cfg;
  cfg.SetAlias("u", "mail list");
  cfg.SetAlias("u", "mail list --unread");
  cfg.RemoveAlias("missing");
  EXPECT_EQ(cfg.Aliases, (std::map<std::string, std::string>{{"u", "mail list --unread"}}));
  cfg.RemoveAlias("u");
  EXPECT_TRUE(cfg.Aliases.empty());
}

}  // namespace
}  // namespace velmora::config
