/*
 * Runs command lines through the test program and compares the captured output with the expected
 * help text. Each check goes through helpOf, which builds a new program, so one command line can't
 * influence the next. One test pins a whole help page, others look for fragments or compare two
 * ways of asking for the same page. The expected texts depend on the names, defaults and
 * descriptions registered in test_program.h, so a change there has to be matched here.
 */
#include <gtest/gtest.h>

#include "test_program.h"

namespace velmora::cmdline {
namespace {

using testing::Program;

// Returns what was written to out; text sent to err is not included. A support::Error from run is
// not caught and fails the calling test.
std::string helpOf(const std::vector<std::string>& words) {
  Program p;
  p.run(words);
  return p.out.str();
}

// Exact comparison also pins what the fragment checks below leave open: section order, blank
// lines, column padding and the final newline.
TEST(Help, LeafHelpHasUsageFlagsAndGlobalFlags) {
  EXPECT_EQ(helpOf({"mail", "get", "--help"}),
            "Get one message\n"
            "\n"
            "Usage:\n"
            "  prog mail get <id> [flags]\n"
            "\n"
            "Flags:\n"
            "  -h, --help   help for get\n"
            "\n"
            "Global Flags:\n"
            "      --account string   Target account\n"
            "  -o, --output string    Output format: json, text, table (default \"json\")\n");
}

TEST(Help, ShowsEverySection) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    // Each entry is searched for on its own, so the order between entries is not checked. An entry
    // that spans several lines does require those lines to be adjacent.
    std::vector<const char*> wantLines;
    // Text that must be absent. For the root this covers the hidden command and the "Global
    // Flags:" heading, because the root lists its persistent flags under "Flags:"; for a flag with
    // a zero, false or empty-list default it covers the default note.
    std::vector<const char*> unwanted;
  };
  const Case cases[] = {
      {"root",
       {"--help"},
       {"prog is a test program.\nIt does things.\n\n",
        "Available Commands:\n  calendar    Manage events\n"
        "  completion  Generate the autocompletion script for a shell\n"
        "  help        Help about any command\n  mail        Read and send mail\n  version     Print the version\n",
        "Flags:\n      --account string   Target account\n  -h, --help             help for prog\n",
        "Use \"prog [command] --help\" for more information about a command.\n"},
       {"secret", "Global Flags:"}},
      {"group",
       {"mail", "-h"},
       {"Usage:\n  prog mail [command]\n\nAliases:\n  mail, m\n", "  get   Get one message\n", "Global Flags:\n"},
       {"prog mail [flags]"}},
      {"defaults and kinds",
       {"mail", "list", "-h"},
       {"Examples:\n  prog mail list --unread\n  prog mail list -t 5\n",
        "      --every duration   Poll interval (default 1m30s)\n",
        "  -f, --folder string    Folder name (default \"inbox\")\n", "      --skip int         Messages to skip\n",
        "  -t, --top int          Number of messages (default 25)\n",
        "  -u, --unread           Only unread messages\n"},
       {"(default false)", "(default 0)"}},
      {"list flag", {"mail", "send", "-h"}, {"      --to stringArray   Recipient (repeatable)\n"}, {"(default []"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string help = helpOf(c.words);
    for (const char* line : c.wantLines) EXPECT_NE(help.find(line), std::string::npos) << line << "\nin\n" << help;
    for (const char* text : c.unwanted) EXPECT_EQ(help.find(text), std::string::npos) << text;
  }
}

// Below a known group, an unknown word falls back to the group: "help mail bogus" prints the help
// of mail. An unknown first word is handled differently, as the next test shows.
TEST(Help, HelpCommandMatchesHelpFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::string> sameAs;
  };
  const Case cases[] = {
      {"root", {"help"}, {"--help"}},
      {"group", {"help", "mail"}, {"mail", "--help"}},
      {"alias", {"help", "m", "list"}, {"mail", "list", "--help"}},
      {"unknown below a group", {"help", "mail", "bogus"}, {"mail", "--help"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string help = helpOf(c.words);
    // Without this, two empty outputs would compare equal and the case would pass.
    EXPECT_FALSE(help.empty());
    EXPECT_EQ(help, helpOf(c.sameAs));
  }
}

// Each unknown word is quoted separately, so "a b" stays visible as one word. A newline can't be
// shown between backquotes on one line and appears escaped in double quotes instead.
TEST(Help, UnknownTopicNamesItAndShowsRootHelp) {
  EXPECT_EQ(helpOf({"help", "bogus", "a b"}), "Unknown help topic [`bogus` `a b`]\n" + helpOf({"--help"}));
  EXPECT_EQ(helpOf({"help", "\n"}), "Unknown help topic [\"\\n\"]\n" + helpOf({"--help"}));
}

}  // namespace
}  // namespace velmora::cmdline
