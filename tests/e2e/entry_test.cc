// The entry as a user meets it: help, unknown commands, version, completion
// scripts, and hostile command lines that must end in the error object.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

// The opening of the error object byte for byte, with an empty "detail" and a two-space indent. It
// stops just before the message's opening quote, so a test either appends the quoted message and
// the closing brace or checks only that standard error starts with it.
const std::string kErrorPrefix = "{\n  \"detail\": \"\",\n  \"error\": ";

TEST(Entry, NoArgumentsPrintsRootHelp) {
  TempHome sandbox;
  const RunResult r = sandbox.run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // A search limited to position 0 can only match at the start, so this is a starts-with check
  // that costs no scan of the whole help text.
  EXPECT_EQ(r.out.rfind("velmora is a command-line interface for Velmora via the Microsoft Graph API.\n", 0), 0u);
  EXPECT_NE(r.out.find("Available Commands:"), std::string::npos);
  EXPECT_NE(r.out.find("  -o, --output string"), std::string::npos);
  // Printing help must leave no configuration file behind.
  EXPECT_FALSE(sandbox.configExists());
}

TEST(Entry, UnknownCommandPrintsExactlyTheErrorObject) {
  TempHome sandbox;
  const RunResult r = sandbox.run({"bogus"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  // All of standard error is compared, so the quotes in the message appear JSON-escaped and
  // nothing may come before or after the object.
  EXPECT_EQ(r.err, kErrorPrefix + "\"unknown command \\\"bogus\\\" for \\\"velmora\\\"\"\n}\n");

  const RunResult typo = sandbox.run({"versoin"});
  EXPECT_EQ(typo.status, 1);
  EXPECT_EQ(errorMessage(typo), "unknown command \"versoin\" for \"velmora\"\n\nDid you mean this?\n\tversion\n");
}

TEST(Entry, VersionIsAlwaysJson) {
  TempHome sandbox;
  // The output flag is tried after and before the command, and surplus words are tried too; none
  // of them may change the answer.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"version"}, {"version", "-o", "table"}, {"-o", "text", "version"}, {"version", "extra", "words"}}) {
    SCOPED_TRACE(args.size());
    const RunResult r = sandbox.run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "{\"version\":\"v0.1.0\"}\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(Entry, HelpInEachSpelling) {
  TempHome sandbox;
  const RunResult viaCommand = sandbox.run({"help", "version"});
  const RunResult viaFlag = sandbox.run({"version", "--help"});
  const RunResult viaShorthand = sandbox.run({"version", "-h"});
  EXPECT_EQ(viaCommand.status, 0);
  EXPECT_EQ(viaCommand.out.rfind("Print the velmora CLI version\n", 0), 0u);
  EXPECT_NE(viaCommand.out.find("velmora version [flags]"), std::string::npos);
  // The two flag spellings are compared with the command's output, so the checks of its text above
  // cover them as well.
  EXPECT_EQ(viaFlag.out, viaCommand.out);
  EXPECT_EQ(viaShorthand.out, viaCommand.out);
}

TEST(Entry, CompletionScriptsLoadInTheirShells) {
  TempHome sandbox;
  const RunResult bash = sandbox.run({"completion", "bash"});
  ASSERT_EQ(bash.status, 0);
  const std::string script = sandbox.home() + "/velmora.bash";
  writeFile(script, bash.out);
  TempHome shell;
  // A second sandbox runs bash in place of the CLI, so that the first one keeps its own binary for
  // the shells below.
  shell.binary = "/bin/bash";
  // "complete -p" fails when nothing is registered for the name, so status 0 means that the script
  // both loaded and registered its completion.
  const RunResult sourced = shell.run({"-c", "source " + script + " && complete -p velmora"});
  EXPECT_EQ(sourced.status, 0) << sourced.err;
  EXPECT_NE(sourced.out.find("velmora"), std::string::npos);

  for (const char* name : {"zsh", "fish", "powershell"}) {
    SCOPED_TRACE(name);
    const RunResult r = sandbox.run({"completion", name});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("__complete"), std::string::npos);
  }
}

TEST(Entry, CompletionRequestListsCommands) {
  TempHome sandbox;
  const RunResult r = sandbox.run({"__complete", "ver"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("version\n"), std::string::npos);
  // The text from the last colon to the end must be exactly this line, so nothing may follow it.
  EXPECT_EQ(r.out.substr(r.out.rfind(':')), ":4\n");
}

TEST(Entry, HostileCommandLinesEndInTheErrorObject) {
  std::vector<std::string> thousands(5000, "--output=json");
  thousands.push_back("bogus");
  std::vector<std::string> manyPositionals{"config", "get"};
  // Adds x0 to x4999, which gives the 5000 arguments that the expected message counts.
  for (int i = 0; i < 5000; ++i) manyPositionals.push_back(std::string("x").append(std::to_string(i)));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantError;
  };
  // The same bad bytes are shown in two ways: an unknown command has them escaped as \xff, an
  // unknown flag has them replaced by U+FFFD.
  const std::vector<Case> cases = {
      {"invalid UTF-8 command", {"\xff\xfe"}, "unknown command \"\\xff\\xfe\" for \"velmora\""},
      {"unknown flag", {"version", "--bogus"}, "unknown flag: --bogus"},
      {"unknown shorthand", {"version", "-z"}, "unknown shorthand flag: 'z' in -z"},
      {"missing value", {"version", "--output"}, "flag needs an argument: --output"},
      {"missing shorthand value", {"version", "-o"}, "flag needs an argument: 'o' in -o"},
      {"empty word", {""}, "unknown command \"\" for \"velmora\""},
      {"thousands of flags", thousands, "unknown command \"bogus\" for \"velmora\""},
      {"thousands of arguments", manyPositionals, "accepts 1 arg(s), received 5000"},
      {"invalid UTF-8 flag", {"version", "--\xff"}, "unknown flag: --\uFFFD"},
  };
  TempHome sandbox;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = sandbox.run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(kErrorPrefix, 0), 0u) << r.err;
    EXPECT_EQ(errorMessage(r), c.wantError);
  }
}

}  // namespace
}  // namespace velmora::e2e
