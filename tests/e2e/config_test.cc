// The configuration file and the `config` commands, run as a user would.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "e2e/harness.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;

// Laid out exactly as velmora writes it, with two-space indents and no final newline, because
// tests compare the file byte for byte after a save. The second account has an empty access token,
// an eight-character refresh token and no instance token, which the masking test relies on.
constexpr const char* kTwoAccounts =
    "{\n"
    "  \"client_id\": \"old\",\n"
    "  \"accounts\": [\n"
    "    {\n"
    "      \"id\": \"id-1\",\n"
    "      \"username\": \"bob@one.example.com\",\n"
    "      \"access_token\": \"AT-bob-123456\",\n"
    "      \"refresh_token\": \"RT-bob-654321\",\n"
    "      \"token_expiry\": 1700000000,\n"
    "      \"instance_token\": \"inst\"\n"
    "    },\n"
    "    {\n"
    "      \"id\": \"id-2\",\n"
    "      \"username\": \"alice@two.example.com\",\n"
    "      \"access_token\": \"\",\n"
    "      \"refresh_token\": \"12345678\",\n"
    "      \"token_expiry\": 0\n"
    "    }\n"
    "  ],\n"
    "  \"active_account\": \"id-1\",\n"
    "  \"aliases\": {\n"
    "    \"u\": \"mail list --unread\"\n"
    "  }\n"
    "}";

// The mask drops the file type bits and keeps the permissions along with setuid, setgid and
// sticky, so a result can be compared with a plain octal value such as 0600.
unsigned modeOf(const std::string& path) {
  struct stat st;
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(ConfigSet, WritesTheWholeFileExactly) {
  Sandbox sb;
  RunResult r = sb.run({"config", "set", "client_id", "abc"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"key\":\"client_id\",\"status\":\"ok\"}\n");
  EXPECT_EQ(sb.readConfig(), "{\n  \"client_id\": \"abc\",\n  \"accounts\": null,\n  \"active_account\": \"\"\n}");
  EXPECT_EQ(modeOf(sb.configPath()), 0600u);
  EXPECT_EQ(modeOf(fs::path(sb.configPath()).parent_path()), 0700u);

  // Everything else in an existing file survives byte for byte; the value is escaped.
  sb.writeConfig(kTwoAccounts);
  ASSERT_EQ(chmod(sb.configPath().c_str(), 0640), 0);
  r = sb.run({"config", "set", "client-id", "<x&y>"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"key\":\"client-id\",\"status\":\"ok\"}\n");
  std::string want = kTwoAccounts;
  want.replace(want.find("\"old\""), 5, "\"\\u003cx\\u0026y\\u003e\"");
  EXPECT_EQ(sb.readConfig(), want);
  EXPECT_EQ(modeOf(sb.configPath()), 0600u) << "an existing file is made private again";

  r = sb.run({"config", "set", "client_id", ""});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb.run({"config", "get", "client_id"}).out, "{\"client_id\":\"\"}\n");
}

// A hyphen may stand for the underscore in a key, but case matters: "Client_Id" is unknown.
// active_account can be read and not set, and trying to set it gives the same message as an
// unknown key.
TEST(ConfigGet, KeysAndErrors) {
  Sandbox sb;
  sb.writeConfig(kTwoAccounts);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int wantStatus;
    const char* wantOut;
    const char* wantError;
  };
  const Case cases[] = {
      {"underscore", {"config", "get", "client_id"}, 0, "{\"client_id\":\"old\"}\n", ""},
      {"hyphen echoes the key as typed", {"config", "get", "client-id"}, 0, "{\"client-id\":\"old\"}\n", ""},
      {"active account", {"config", "get", "active_account"}, 0, "{\"active_account\":\"id-1\"}\n", ""},
      {"text form", {"config", "get", "active-account", "-o", "text"}, 0, "active-account: id-1\n", ""},
      {"mixed case", {"config", "get", "Client_Id"}, 1, "", "unknown config key: Client_Id"},
      {"set of a read-only key",
       {"config", "set", "active_account", "id-2"},
       1,
       "",
       "unknown config key: active_account"},
      {"argument count", {"config", "get"}, 1, "", "accepts 1 arg(s), received 0"},
      {"set argument count", {"config", "set", "client_id"}, 1, "", "accepts 2 arg(s), received 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sb.run(c.args);
    EXPECT_EQ(r.status, c.wantStatus);
    EXPECT_EQ(r.out, c.wantOut);
    // The message is extracted only when there is error output, so successful cases compare an
    // empty string with an empty wantError.
    EXPECT_EQ(r.err.empty() ? std::string() : errorMessage(r), c.wantError);
  }
  // All cases share one sandbox, so a single comparison at the end covers them, including the
  // refused set commands.
  EXPECT_EQ(sb.readConfig(), kTwoAccounts) << "failures change nothing";
}

// A long token keeps its first and last four characters: "AT-bob-123456" becomes "AT-b****3456".
// For the eight characters of "12345678" that would reveal everything, so only "****" is shown.
// Empty and absent tokens look the same, so the output does not tell whether one is stored.
TEST(ConfigShow, MasksTokensAndHidesAliases) {
  Sandbox sb;
  RunResult r = sb.run({"config", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Without a file the accounts print as an empty array, although a first save writes null for
  // them.
  EXPECT_EQ(r.out, "{\"accounts\":[],\"active_account\":\"\",\"client_id\":\"\"}\n");
  EXPECT_FALSE(sb.configExists()) << "showing creates no file";

  sb.writeConfig(kTwoAccounts);
  r = sb.run({"config", "show"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"accounts\":["
            "{\"access_token\":\"AT-b****3456\",\"active\":true,\"id\":\"id-1\",\"instance_token\":\"****\","
            "\"refresh_token\":\"RT-b****4321\",\"token_expiry\":1700000000,\"username\":\"bob@one.example.com\"},"
            "{\"access_token\":\"****\",\"active\":false,\"id\":\"id-2\",\"instance_token\":\"****\","
            "\"refresh_token\":\"****\",\"token_expiry\":0,\"username\":\"alice@two.example.com\"}],"
            "\"active_account\":\"id-1\",\"client_id\":\"old\"}\n");
  // This piece spans the masked middle of the access token, so it guards against a leak even if
  // the expected text above is changed.
  EXPECT_EQ(r.out.find("bob-123456"), std::string::npos);
}

// A refused value is not an error: the command succeeds and writes to the default path under the
// home directory. An accepted path is cleaned first, so "//x/./y.json" ends up as "/x/y.json".
TEST(ConfigLocation, FallsBackToHomeForRefusedValues) {
  struct Case {
    const char* name;
    std::string value;  // relative to the sandbox home unless absolute
    bool used;
  };
  const Case cases[] = {
      {"cleaned absolute path", "//x/./y.json", true},
      {"relative path", "rel.json", false},
      {"upper-case extension", "/x/y.JSON", false},
      {"two dots in the name", "/x/a..b.json", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    // Absolute values are placed below the sandbox home, so the test writes nothing outside it.
    const std::string value = c.value[0] == '/' ? sb.home() + c.value : c.value;
    sb.env["VELMORA_CONFIG"] = value;
    const RunResult r = sb.run({"config", "set", "client_id", "here"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string want = c.used ? sb.home() + "/x/y.json" : sb.home() + "/.config/velmora/config.json";
    EXPECT_NE(readFile(want).find("\"here\""), std::string::npos) << want;
  }
}

// Commands that only read must fail as well, and a file that cannot be parsed is left for the user
// to repair, not replaced by a fresh one. The nesting case asks for an ordinary parse error where
// unbounded recursion could exhaust the stack.
TEST(BrokenConfig, EveryCommandFailsAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case files[] = {
      {"empty", ""},
      {"truncated", std::string(kTwoAccounts).substr(0, 120)},
      {"not JSON", "client_id: abc\n"},
      {"wrong types", R"({"client_id": 5, "accounts": "none"})"},
      {"huge nesting", "{\"aliases\": " + std::string(50000, '[') + std::string(50000, ']') + "}"},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"config", "show"},
      {"config", "get", "client_id"},
      {"config", "set", "client_id", "x"},
      {"accounts", "list"},
      {"accounts", "use", "bob"},
      {"accounts", "remove", "bob"},
      {"alias", "add", "n", "x"},
      {"alias", "list"},
      {"alias", "remove", "u"},
  };
  for (const auto& f : files) {
    Sandbox sb;
    sb.writeConfig(f.text);
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(f.name) + ": " + args[0] + " " + args[1]);
      const RunResult r = sb.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // rfind with position 0 tests for a prefix. The rest of the message depends on how the file
      // is broken and is not compared.
      EXPECT_EQ(errorMessage(r).rfind("parsing config: ", 0), 0u) << r.err;
      // Checked after each command, since the commands for one file share a sandbox and a write
      // would hide the fault from the next one.
      EXPECT_EQ(sb.readConfig(), f.text);
    }
  }
}

TEST(SaveCleanup, ASaveRemovesWhatKilledSavesLeftAndTightensTheMode) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"config set", {"config", "set", "client_id", "new"}},
      {"alias add", {"alias", "add", "n", "mail list"}},
      {"auth logout", {"auth", "logout"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox sb;
    sb.writeConfig(kTwoAccounts);
    ASSERT_EQ(chmod(sb.configPath().c_str(), 0644), 0);
    // What a save killed between writing and renaming leaves: every token.
    const std::string dir = fs::path(sb.configPath()).parent_path();
    for (const char* name : {".config.json.tmp-Ab3dEf9h", ".config.json.tmp-0000aaaa"}) {
      writeFile(dir + "/" + name, kTwoAccounts);
    }
    writeFile(dir + "/.other.json.tmp-Ab3dEf9h", "not ours");
    const RunResult r = sb.run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(temporariesBeside(sb.configPath()), "");
    EXPECT_TRUE(fs::exists(dir + "/.other.json.tmp-Ab3dEf9h"));
    EXPECT_EQ(modeOf(sb.configPath()), 0600u);
    EXPECT_NE(sb.readConfig(), kTwoAccounts);
  }
}

TEST(SaveFailure, FullDiskKeepsTheOldFile) {
  Sandbox sb;
  sb.writeConfig(kTwoAccounts);
  // A zero file-size limit fails every write the way a full disk does.
  const RunResult r = runLimited(sb, "trap '' XFSZ; ulimit -f 0", {"config", "set", "client_id", "new"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "write " + sb.configPath() + ": file too large");
  EXPECT_EQ(sb.readConfig(), kTwoAccounts);
  EXPECT_EQ(temporariesBeside(sb.configPath()), "");
}

// Saving starts with a temporary file in the configuration's directory, so a directory that takes
// no new entries stops the save even though the file itself could be written.
TEST(SaveFailure, UnwritableDirectoryKeepsTheOldFile) {
  Sandbox sb;
  // The first save runs while the directory is still writable, so there is a file to preserve.
  ASSERT_EQ(sb.run({"config", "set", "client_id", "old"}).status, 0);
  const std::string before = sb.readConfig();
  const std::string dir = fs::path(sb.configPath()).parent_path();
  // Permission bits do not stop root, so the directory is made immutable instead.
  if (geteuid() == 0) {
    if (std::system(("chattr +i '" + dir + "' 2>/dev/null").c_str()) != 0) {
      GTEST_SKIP() << "running as root and the file system cannot mark the directory immutable";
    }
  } else {
    // Mode 0500 still allows listing and entering, so the configuration can be read and only
    // creating the temporary file fails.
    ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  }
  const RunResult r = sb.run({"config", "set", "client_id", "new"});
  // The two ways of locking give different errors: EPERM for an immutable directory, EACCES for
  // missing permission bits.
  const std::string reason = geteuid() == 0 ? "operation not permitted" : "permission denied";
  // Unlocked before the checks, so that the directory does not stay locked whatever they find.
  if (geteuid() == 0) {
    EXPECT_EQ(std::system(("chattr -i '" + dir + "'").c_str()), 0);
  } else {
    chmod(dir.c_str(), 0700);
  }
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "create temporary file in " + dir + ": " + reason);
  EXPECT_EQ(sb.readConfig(), before);
}

TEST(SaveFailure, KilledWritersNeverLeaveABrokenFile) {
  Sandbox sb;
  sb.writeConfig(kTwoAccounts);
  const std::string value(4096, 'v');  // a long value makes a write take a while
  // The kill moment is drawn below a bound that follows the runs' length: it
  // grows when every run of a round was killed and shrinks when every run
  // finished, so the kills keep landing around the end of a run, where it saves.
  double boundMicros = 5000;
  std::mt19937 random(12345);
  int finished = 0, killed = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<pid_t> writers;
    for (int i = 0; i < 2; ++i) {
      writers.push_back(startInBackground(sb, {"config", "set", "client_id", value + std::to_string(round)}));
    }
    std::uniform_real_distribution<double> delay(0, boundMicros);
    std::this_thread::sleep_for(std::chrono::microseconds(static_cast<long>(delay(random))));
    for (pid_t pid : writers) kill(pid, SIGKILL);
    int roundFinished = 0;
    for (pid_t pid : writers) roundFinished += waitForExit(pid) == 0 ? 1 : 0;
    finished += roundFinished;
    killed += static_cast<int>(writers.size()) - roundFinished;
    if (roundFinished == 0) boundMicros *= 1.5;
    if (roundFinished == static_cast<int>(writers.size())) boundMicros *= 0.7;
    const RunResult r = sb.run({"config", "show"});
    ASSERT_EQ(r.status, 0) << "round " << round << ": " << r.err;
    ASSERT_NE(r.out.find("\"username\":\"alice@two.example.com\""), std::string::npos) << "round " << round;
  }
  // Both must occur, or the kills never met a run near its save.
  EXPECT_GT(finished, 0);
  EXPECT_GT(killed, 0);
  // Whatever the killed runs left is gone after the next save.
  ASSERT_EQ(sb.run({"config", "set", "client_id", "last"}).status, 0);
  EXPECT_EQ(temporariesBeside(sb.configPath()), "");
}

}  // namespace
}  // namespace velmora::e2e
