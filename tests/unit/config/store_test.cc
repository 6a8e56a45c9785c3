/*
 * Exercises loading, saving and updating the config file on a real file system. The fixture makes
 * one temporary directory for the suite, and each test works on a nested path below it that does
 * not exist at first. Tests write raw text or call Save, then compare bytes, permissions or loaded
 * fields. Update is covered as a locked read, change and write that leaves the file alone when
 * loading or the change fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/path.h"
#include "support/error.h"

namespace velmora::config {
namespace {

namespace fs = std::filesystem;

// The whole suite shares one directory and each test starts from an empty one.
class Store : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it
    // picked.
    char tmpl[] = "/tmp/velmora-store-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }
  // Removes only the subdirectory, so root_ stays usable for the next test while the parents of
  // path() are missing again and Save has to create them.
  void SetUp() override { fs::remove_all(root_ + "/sub"); }

  static std::string path() { return root_ + "/sub/dir/config.json"; }
  // Reads in binary mode for byte comparisons. A file that cannot be opened gives an empty string.
  static std::string read() {
    std::ifstream in(path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Overwrites the file directly, without going through Save, so tests can plant text that Save
  // would not produce.
  static void write(const std::string& text) {
    fs::create_directories(fs::path(path()).parent_path());
    std::ofstream(path(), std::ios::binary) << text;
  }
  static unsigned modeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // The mask strips the file type and keeps the permission bits along with setuid, setgid and
    // sticky.
    return st.st_mode & 07777;
  }

  static std::string root_;
};
std::string Store::root_;

TEST_F(Store, MissingFileLoadsEmpty) {
  const Config cfg = Load(path());
  // Null differs from an empty list: a config without accounts is saved as null, while one whose
  // last account was removed is saved as [].
  EXPECT_TRUE(cfg.Accounts.null());
  EXPECT_TRUE(cfg.Aliases.empty());
  EXPECT_EQ(cfg.ClientID, "");
  EXPECT_FALSE(fs::exists(root_ + "/sub")) << "loading creates nothing";
}

TEST_F(Store, SavedTextByteForByte) {
  Account a;
  a.ID = "id<1>";
  a.Username = "a&b@x.com";
  a.AccessToken = "at";
  a.RefreshToken = "rt";
  a.TokenExpiry = 1700000000;
  // The copy shares everything but its id and instance token. The first account leaves that token
  // empty, so its key must be missing from the output, not written as "".
  Account b = a;
  b.ID = "2";
  b.InstanceToken = "inst";
  struct Case {
    const char* name;
    std::function<void(Config&)> fill;
    const char* want;
  };
  // Aliases are sorted by byte value, which puts "B" before "a", and the key disappears when none
  // are left. The client secret is set in the second case but must not reach the file.
  const Case cases[] = {
      {"empty config: null accounts, no aliases", [](Config&) {},
       "{\n  \"client_id\": \"\",\n  \"accounts\": null,\n  \"active_account\": \"\"\n}"},
      {"accounts, secret left out, aliases sorted",
       [&](Config& c) {
         c.ClientID = "cid";
         c.ClientSecret = "never-written";
         c.UpsertAccount(a);
         c.UpsertAccount(b);
         c.ActiveAccountID = "2";
         c.SetAlias("b", "mail list");
         c.SetAlias("B", "x");
         c.SetAlias("a", "calendar list");
       },
       "{\n"
       "  \"client_id\": \"cid\",\n"
       "  \"accounts\": [\n"
       "    {\n"
       "      \"id\": \"id\\u003c1\\u003e\",\n"
       "      \"username\": \"a\\u0026b@x.com\",\n"
       "      \"access_token\": \"at\",\n"
       "      \"refresh_token\": \"rt\",\n"
       "      \"token_expiry\": 1700000000\n"
       "    },\n"
       "    {\n"
       "      \"id\": \"2\",\n"
       "      \"username\": \"a\\u0026b@x.com\",\n"
       "      \"access_token\": \"at\",\n"
       "      \"refresh_token\": \"rt\",\n"
       "      \"token_expiry\": 1700000000,\n"
       "      \"instance_token\": \"inst\"\n"
       "    }\n"
       "  ],\n"
       "  \"active_account\": \"2\",\n"
       "  \"aliases\": {\n"
       "    \"B\": \"x\",\n"
       "    \"a\": \"calendar list\",\n"
       "    \"b\": \"mail list\"\n"
       "  }\n"
       "}"},
      {"last account removed one at a time: []",
       [&](Config& c) {
         c.UpsertAccount(a);
         c.ActiveAccountID = a.ID;
         c.RemoveAccount(a.ID);
         c.SetAlias("x", "y");
         c.RemoveAlias("x");
       },
       "{\n  \"client_id\": \"\",\n  \"accounts\": [],\n  \"active_account\": \"\"\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    // Save writes to the path held in the config, so a config built by hand needs it set first.
    cfg.Path = path();
    c.fill(cfg);
    cfg.Save();
    EXPECT_EQ(read(), c.want);
    // What was written reads back to the same text.
    Load(path()).Save();
    EXPECT_EQ(read(), c.want);
  }
}

TEST_F(Store, ReadingIgnoresCaseUnknownKeysNullAndSecret) {
  // Keys match whatever their case, so CLIENT_ID and Accounts are read. The secret is ignored in
  // both spellings, unknown keys are skipped, and a null leaves its field empty instead of
  // failing.
  write(R"({"CLIENT_ID":"cid","ClientSecret":"s","client_secret":"s","extra":{"x":[1]},)"
        R"("Accounts":[{"ID":"1","USERNAME":"u","token_expiry":5,"access_token":null}],)"
        R"("active_account":null,"aliases":{"u":"mail list"}})");
  const Config cfg = Load(path());
  EXPECT_EQ(cfg.ClientID, "cid");
  EXPECT_EQ(cfg.ClientSecret, "");
  ASSERT_EQ(cfg.Accounts.size(), 1u);
  EXPECT_EQ(cfg.Accounts[0].Username, "u");
  EXPECT_EQ(cfg.Accounts[0].TokenExpiry, 5);
  EXPECT_EQ(cfg.ActiveAccountID, "");
  EXPECT_EQ(cfg.Aliases.at("u"), "mail list");

  write(R"({"accounts":[]})");
  EXPECT_FALSE(Load(path()).Accounts.null()) << "an empty list read back stays []";
}

TEST_F(Store, EveryLoadSeesTheFileAsItIsNow) {
  // Texts of the same length, rewritten in place one after another: a load never
  // gives what an earlier text held.
  const char* texts[] = {
      R"({"client_id":"aaaa","active_account":"u1"})",
      R"({"client_id":"bbbb","active_account":"u1"})",
      R"({"client_id":"bbbb","active_account":"u1"})",
      R"({"client_id":"aaaa","active_account":"u2"})",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    write(text);
    // Two loads in a row check both that a rewrite is noticed and that an unchanged file gives the
    // same result again. Equal lengths and quick rewrites mean that size and modification time
    // might not reveal a change.
    const Config first = Load(path());
    const Config again = Load(path());
    // Cuts the expected values out of the text by position: the client id starts at offset 14 with
    // four characters, the active account at offset 38 with two.
    const std::string want = std::string(text).substr(14, 4);
    EXPECT_EQ(first.ClientID, want);
    EXPECT_EQ(again.ClientID, want);
    EXPECT_EQ(again.ActiveAccountID, std::string(text).substr(38, 2));
    EXPECT_EQ(again.Path, path());
  }
  // Earlier loads of the same path succeeded, and still the broken text must throw instead of
  // giving back the last good config.
  write("{broken");
  EXPECT_THROW(Load(path()), support::Error);
}

TEST_F(Store, BrokenFileFailsAndIsNeverWritten) {
  struct Case {
    const char* name;
    std::string text;
    const char* wantPrefix;
  };
  // The deep nesting, 100000 brackets each way, must end in an ordinary parse error and not
  // exhaust the stack. The oversized integer must fail too, not wrap or be cut to fit.
  const Case cases[] = {
      {"empty", "", "parsing config: "},
      {"truncated", R"({"client_id": "abc", "accou)", "parsing config: "},
      {"not JSON", "client_id = abc\n", "parsing config: "},
      {"wrong type", R"({"accounts": {"id": "1"}})", "parsing config: cannot read object into field \"accounts\""},
      {"wrong scalar", R"({"accounts": [{"token_expiry": "soon"}]})", "parsing config: cannot read string"},
      {"top level array", "[1,2]", "parsing config: "},
      {"huge nesting", R"({"aliases":)" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "parsing config: "},
      {"integer out of range", R"({"accounts":[{"token_expiry":99999999999999999999999}]})", "parsing config: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write(c.text);
    std::string err;
    try {
      Load(path());
    } catch (const support::Error& e) {
      err = e.message();
    }
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // If Load did not throw, err is empty and the check fails.
    EXPECT_EQ(err.rfind(c.wantPrefix, 0), 0u) << err;
    bool changed = false;
    try {
      // Update must fail on the same error before it calls the change function. Otherwise a
      // damaged file would be replaced by a nearly empty config and its content lost.
      Update(path(), [&](Config&) { changed = true; });
    } catch (const support::Error& e) {
      EXPECT_EQ(e.message(), err);
    }
    EXPECT_FALSE(changed);
    EXPECT_EQ(read(), c.text);
  }
}

TEST_F(Store, ReadFailureNamesThePath) {
  fs::create_directories(path());  // a directory where the file should be
  try {
    Load(path());
    FAIL() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "reading config: read " + path() + ": is a directory");
  }
}

TEST_F(Store, PermissionsOfNewAndExistingFiles) {
  // Fixes the umask, so that modes do not depend on the environment. Under 022 a file created with
  // default permissions would come out as 0644, which the checks for 0600 would catch.
  const mode_t old = umask(022);
  Config empty;
  empty.Path = path();
  empty.Save();
  EXPECT_EQ(modeOf(path()), 0600u);
  EXPECT_EQ(modeOf(root_ + "/sub/dir"), 0700u);
  EXPECT_EQ(modeOf(root_ + "/sub"), 0700u);
  // The lock is a separate file beside the config, stays after the save and is just as private.
  EXPECT_EQ(modeOf(path() + ".lock"), 0600u);
  // Opens the file to the group on purpose, so the next save has a mode to correct.
  ASSERT_EQ(chmod(path().c_str(), 0640), 0);
  Config cfg;
  cfg.Path = path();
  cfg.ClientID = "x";
  cfg.Save();
  EXPECT_EQ(modeOf(path()), 0600u) << "an existing file is made private again";
  EXPECT_EQ(Load(path()).ClientID, "x");
  umask(old);
}

TEST_F(Store, SymlinkedFileIsReplacedBehindTheLink) {
  fs::create_directories(root_ + "/sub/dir");
  fs::create_directories(root_ + "/sub/real");
  std::ofstream(root_ + "/sub/real/config.json") << "{}";
  // A relative link target is resolved from the directory of the link, so this points from sub/dir
  // to sub/real/config.json.
  fs::create_symlink("../real/config.json", path());
  Config cfg;
  cfg.Path = path();
  cfg.ClientID = "through-link";
  cfg.Save();
  // Loading alone would not notice if the save had put a regular file in place of the link, so the
  // link itself is checked as well.
  EXPECT_TRUE(fs::is_symlink(path()));
  EXPECT_EQ(Load(path()).ClientID, "through-link");
}

TEST_F(Store, ConcurrentUpdatesKeepEveryChange) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value, because the loop changes t while the threads are
    // running.
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        // Eight threads with five updates each use 40 different names, from t0-0 to t7-4. If two
        // updates could read the same old file, the later save would drop the other's alias and
        // the count would fall below 40.
        Update(path(), [&](Config& c) { c.SetAlias("t" + std::to_string(t) + "-" + std::to_string(i), "version"); });
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(Load(path()).Aliases.size(), 40u);
}

TEST_F(Store, UpdateSavesNothingWhenTheChangeFails) {
  Config cfg;
  cfg.Path = path();
  cfg.ClientID = "keep";
  cfg.Save();
  const std::string before = read();
  // Set throws inside the change function, and Update has to pass the error on without saving.
  EXPECT_THROW(Update(path(), [](Config& c) { c.Set("active_account", "x"); }), support::Error);
  EXPECT_EQ(read(), before);
  // Update returns the config it saved, so a caller can go on with the new values without loading
  // again.
  const Config saved = Update(path(), [](Config& c) { c.Set("client_id", "new"); });
  EXPECT_EQ(saved.ClientID, "new");
  EXPECT_EQ(Load(path()).ClientID, "new");
}

}  // namespace
}  // namespace velmora::config
