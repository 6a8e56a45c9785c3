// Aliases: the `alias` commands and the expansion of a leading alias name.

#include <gtest/gtest.h>

#include <set>

#include "e2e/harness.h"
#include "e2e/runs.h"
#include "json/reader.h"

namespace velmora::e2e {
namespace {

// Only the start of the output is compared, so what the help prints after the example may change
// freely. Showing help must not create a configuration file.
TEST(AliasGroup, PrintsItsHelpWhenRunAlone) {
  Sandbox sb;
  const RunResult r = sb.run({"alias"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Aliases map a name to an argument string. Running 'velmora <name>' expands\n"
                        "the leading token into the stored arguments before dispatch.\n"
                        "\n"
                        "Example:\n"
                        "  velmora alias add unread 'mail list --unread'\n"
                        "  velmora unread        # runs: velmora mail list --unread\n",
                        0),
            0u)
      << r.out;
  EXPECT_FALSE(sb.configExists());
}

TEST(AliasAdd, WritesTheWholeFileExactly) {
  Sandbox sb;
  RunResult r = sb.run({"alias", "add", "unread", "mail list --unread"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"args\":\"mail list --unread\",\"name\":\"unread\",\"status\":\"added\"}\n");
  ASSERT_EQ(sb.run({"alias", "add", "B", "x '<y>'"}).status, 0);
  ASSERT_EQ(sb.run({"alias", "add", "unread", "mail list --unread --top 5"}).status, 0);
  EXPECT_EQ(sb.readConfig(),
            "{\n"
            "  \"client_id\": \"\",\n"
            "  \"accounts\": null,\n"
            "  \"active_account\": \"\",\n"
            "  \"aliases\": {\n"
            "    \"B\": \"x '\\u003cy\\u003e'\",\n"
            "    \"unread\": \"mail list --unread --top 5\"\n"
            "  }\n"
            "}");

  r = sb.run({"alias", "remove", "B"});
  EXPECT_EQ(r.out, "{\"name\":\"B\",\"status\":\"removed\"}\n");
  ASSERT_EQ(sb.run({"alias", "remove", "unread"}).status, 0);
  EXPECT_EQ(sb.readConfig(), "{\n  \"client_id\": \"\",\n  \"accounts\": null,\n  \"active_account\": \"\"\n}")
      << "an empty alias map writes no aliases key";
}

// The refusal covers the short forms m, f and a as well as the full names, and also help and
// completion. Each refusal must come without creating a file.
TEST(AliasAdd, RefusesNamesOfBuiltInCommands) {
  Sandbox sb;
  for (const char* name : {"mail", "m", "folders", "f", "auth", "a", "accounts", "version", "alias", "config", "help",
                           "completion"}) {
    SCOPED_TRACE(name);
    const RunResult r = sb.run({"alias", "add", name, "x"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(errorMessage(r), std::string("alias \"") + name + "\" collides with a built-in command");
  }
  EXPECT_FALSE(sb.configExists());
  // The comparison with built-in names is case-sensitive: "Mail" is accepted although "mail" is
  // not, and the run below shows that it expands to its stored words.
  RunResult r = sb.run({"alias", "add", "Mail", "config get client_id"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = sb.run({"Mail"});
  EXPECT_EQ(r.out, "{\"client_id\":\"\"}\n") << r.err;
  r = sb.run({"alias", "add", "only-name"});
  EXPECT_EQ(errorMessage(r), "accepts 2 arg(s), received 1");
}

TEST(AliasAdd, RefusesNamesThatCouldTakeOverTheProgramBeforeReadingTheFile) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  // In the flag cases "--" ends flag parsing, so "-x" and "--help" reach the command as names and
  // are not taken as its own flags. The messages quote the name with escapes, so a tab appears as
  // \t and a line feed as \n.
  const Case cases[] = {
      {"the completion request", {"__complete", "version"}, "alias \"__complete\" collides with a built-in command"},
      {"empty", {"", "version"}, "alias name must not be empty"},
      {"a short flag", {"--", "-x", "version"}, "alias name \"-x\" must not start with \"-\""},
      {"the help flag", {"--", "--help", "version"}, "alias name \"--help\" must not start with \"-\""},
      {"a blank", {"a b", "version"}, "alias name \"a b\" must not contain white space"},
      {"a tab", {"a\tb", "version"}, "alias name \"a\\tb\" must not contain white space"},
      {"a line feed", {"a\n", "version"}, "alias name \"a\\n\" must not contain white space"},
  };
  // A broken file shows the name is refused before the file is read: reading
  // it would fail with "parsing config: ...".
  const std::string broken = "{ not json";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The valid file is there as well because a refusal must not rewrite a file that could be
    // read. It is compact and would come back indented if it were saved.
    for (const std::string& file : {broken, std::string(R"({"aliases": {"u": "mail list"}})")}) {
      Sandbox sb;
      sb.writeConfig(file);
      std::vector<std::string> args{"alias", "add"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult r = sb.run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(errorMessage(r), c.error);
      EXPECT_EQ(sb.readConfig(), file);
      EXPECT_EQ(temporariesBeside(sb.configPath()), "");
    }
  }
}

// Each alias here points to "version", so a wrong expansion would print the version or run with a
// changed command line. "--help" must print the help, "__complete" must complete "vers" to
// "version", and a leading "-o" must stay the output flag.
TEST(AliasExpansion, NeverTakesOverAFlagOrTheCompletionRequest) {
  Sandbox sb;
  // Written by hand, or by a version that did not refuse these names.
  sb.writeConfig(R"({"aliases": {"--help": "version", "-o": "version", "__complete": "version"}})");
  RunResult r = sb.run({"--help"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("velmora is a command-line interface", 0), 0u) << r.out;
  r = sb.run({"__complete", "vers"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "version\n:4\n");
  r = sb.run({"-o", "text", "version"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"version\":\"v0.1.0\"}\n");
}

// Names sort by byte value, so capitals come before small letters: "Zed" (0x5A), "alpha" (0x61),
// "zed" (0x7A). An empty table prints nothing, not even its header. Both groups share one sandbox,
// so the empty cases must run before the aliases are added.
TEST(AliasList, SortedByBytesAndEmptyForms) {
  Sandbox sb;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* want;
  };
  const Case empty[] = {
      {"json", {"alias", "list"}, "[]\n"},
      {"text", {"alias", "list", "-o", "text"}, ""},
      {"table", {"alias", "list", "-o", "table"}, ""},
  };
  for (const auto& c : empty) {
    SCOPED_TRACE(c.name);
    const RunResult r = sb.run(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
  }
  // Added in an order that differs from the sorted one, so a listing in order of insertion would
  // fail.
  for (const char* name : {"zed", "alpha", "Zed"})
    ASSERT_EQ(sb.run({"alias", "add", name, std::string("v ") + name}).status, 0);
  const Case filled[] = {
      {"json",
       {"alias", "list"},
       "[{\"name\":\"Zed\",\"args\":\"v Zed\"},{\"name\":\"alpha\",\"args\":\"v alpha\"},"
       "{\"name\":\"zed\",\"args\":\"v zed\"}]\n"},
      {"table", {"alias", "list", "-o", "table"}, "NAME   ARGS\nZed    v Zed\nalpha  v alpha\nzed    v zed\n"},
  };
  for (const auto& c : filled) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sb.run(c.args).out, c.want);
  }
}

// Removing a name that does not exist succeeds and reports "removed" like any other removal. There
// was no file before, so the run also creates one with the empty defaults.
TEST(AliasRemove, MissingNameStillRewritesTheFile) {
  Sandbox sb;
  const RunResult r = sb.run({"alias", "remove", "nothing"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"name\":\"nothing\",\"status\":\"removed\"}\n");
  EXPECT_EQ(sb.readConfig(), "{\n  \"client_id\": \"\",\n  \"accounts\": null,\n  \"active_account\": \"\"\n}");
}

// The first argument alone is looked up, once, and replaced by its stored words; the other
// arguments follow. "showid client_id -o text" therefore runs as "config get client_id -o text",
// with the extra blanks in the stored text dropped. When the stored text yields no words or cannot
// be split, the name itself goes on to the dispatcher and fails there as an unknown command.
TEST(AliasExpansion, RunsTheStoredWords) {
  Sandbox sb;
  // Written directly because `alias add` would refuse the name "config". A file edited by hand can
  // still hold it, and then the alias is applied before the built-in command is found: "config
  // show" runs as "version show".
  sb.writeConfig(R"({"client_id": "cid", "aliases": {
      "showid": "config   get ",
      "broken": "config \"get",
      "blank": "  ",
      "config": "version",
      "chain": "showid client_id"}})");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int wantStatus;
    const char* wantOut;
    const char* wantError;
  };
  const Case cases[] = {
      {"arguments and flags after the alias follow its words",
       {"showid", "client_id", "-o", "text"},
       0,
       "client_id: cid\n",
       ""},
      {"a flag before the alias prevents expansion",
       {"-o", "text", "showid", "client_id"},
       1,
       "",
       "unknown command \"showid\" for \"velmora\""},
      {"unterminated quote passes the name on", {"broken"}, 1, "", "unknown command \"broken\" for \"velmora\""},
      {"blank alias passes the name on", {"blank"}, 1, "", "unknown command \"blank\" for \"velmora\""},
      {"hand-written alias named like a command wins", {"config", "show"}, 0, "{\"version\":\"v0.1.0\"}\n", ""},
      {"words from an alias are not expanded again", {"chain"}, 1, "", "unknown command \"showid\" for \"velmora\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sb.run(c.args);
    EXPECT_EQ(r.status, c.wantStatus) << r.err;
    EXPECT_EQ(r.out, c.wantOut);
    // errorMessage is asked only when something was written to stderr; a successful run leaves it
    // empty, which matches an empty wantError.
    EXPECT_EQ(r.err.empty() ? std::string() : errorMessage(r), c.wantError);
  }
}

// Adding does not check the quoting, so the text is kept as typed. The problem shows only when the
// alias is run, as an unknown command.
TEST(AliasAdd, StoresAnUnterminatedQuoteAsGiven) {
  Sandbox sb;
  RunResult r = sb.run({"alias", "add", "oops", "config \"get"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sb.run({"alias", "list", "-o", "text"}).out, "{\"name\":\"oops\",\"args\":\"config \\\"get\"}\n");
  r = sb.run({"oops"});
  EXPECT_EQ(errorMessage(r), "unknown command \"oops\" for \"velmora\"");
}

// Every `alias add` reads the whole file, adds one entry and writes the whole file back. If two
// runs overlapped in that sequence, the later write would drop the earlier alias. All 50 processes
// are started before any is waited for, so that they compete.
TEST(AliasAdd, ConcurrentRunsKeepEveryAlias) {
  Sandbox sb;
  constexpr int kRuns = 50;
  std::vector<pid_t> runs;
  for (int i = 0; i < kRuns; ++i) {
    const std::string name = std::string("a").append(std::to_string(i));
    runs.push_back(startInBackground(sb, {"alias", "add", name, "config get client_id"}));
  }
  for (pid_t pid : runs) EXPECT_EQ(waitForExit(pid), 0);
  const RunResult r = sb.run({"alias", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::map<std::string, std::string>> rows;
  json::decode(r.out, rows);
  // Sets are compared because the listing sorts by bytes, a10 before a2, while the loop counts
  // upwards. A failure also prints both sets, which shows the names that were lost.
  std::set<std::string> names, want;
  for (auto& row : rows) names.insert(row["name"]);
  for (int i = 0; i < kRuns; ++i) want.insert(std::string("a").append(std::to_string(i)));
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace velmora::e2e
