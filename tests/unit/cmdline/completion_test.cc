/*
 * Checks command line completion at two levels. The first tests send a __complete request to an
 * in-process test program and compare the candidate lines, the closing directive number and the
 * text on stderr. The script tests take the output of the completion command, save it in a scratch
 * directory of this process and source it in a real shell, where a shell function named prog
 * stands in for the program and prints a canned answer. What the shell then offers shows whether
 * the script reads that answer correctly. Tests that need a shell pass over it when it is not
 * installed.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "test_program.h"

namespace velmora::cmdline {
namespace {

using testing::Program;

// The comma depends on the text so far, not on the position, so leading empty words leave no
// trace: {"", "a"} gives "a", while {"a", ""} gives "a,".
std::string join(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ",") + word;
  return text;
}

// Registers the hooks the completion cases rely on.
void addHooks(Program& p) {
  // This hook does not filter by the partial word. Its third candidate repeats the account,
  // partial word and arguments it was handed, so a case can read the hook's input from the
  // program's output.
  p.list->registerFlagCompletion(
      "folder", [](Command& cmd, const std::vector<std::string>& args, const std::string& partial) {
        return CompletionResult{
            {"inbox", "archive", "acct=" + cmd.flagString("account") + " partial=" + partial + " args=" + join(args)},
            Directive::kNoFileComp};
      });
  // The line break inside the second candidate is deliberate: the answer holds one candidate per
  // line, so only "bob" may be printed. The two directives combine as bits, which the case below
  // sees as :36, that is 4 for no files plus 32 for keeping the order.
  p.root->registerFlagCompletion("account", [](Command&, const std::vector<std::string>&, const std::string&) {
    return CompletionResult{{"alice", "bob\nsecond line"}, Directive::kNoFileComp | Directive::kKeepOrder};
  });
}

TEST(Complete, AnswersWithCandidatesAndDirective) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
  };
  const char* rootCommands = "mail\ncalendar\nversion\nhelp\ncompletion\n:4\n";
  // The last word is the one being completed, so an empty string stands for a cursor after a
  // space; with no words at all the answer is the same as for one empty word. In the --folder=ar
  // case the hook gets only "ar" as partial and the earlier "x" as argument. A command line that
  // cannot be resolved, through an unknown command or flag, answers :1 without candidates.
  const Case cases[] = {
      {"no words", {}, rootCommands},
      {"commands at the root", {""}, rootCommands},
      {"commands by prefix", {"m"}, "mail\n:4\n"},
      {"hidden commands left out", {"s"}, ":4\n"},
      {"through an alias", {"m", ""}, "list\nsend\nget\n:4\n"},
      {"shell names", {"completion", ""}, "bash\nzsh\nfish\npowershell\n:4\n"},
      {"help topics", {"help", "mail", ""}, "list\nsend\nget\n:4\n"},
      {"flag names", {"mail", "list", "--f"}, "--folder\n:4\n"},
      {"shorthand", {"mail", "send", "-s"}, "-s\n:4\n"},
      {"every flag", {"mail", "send", "-"}, "--to\n--subject\n-s\n--help\n-h\n--output\n-o\n--account\n:4\n"},
      {"given flags not offered again",
       {"mail", "send", "-s", "x", "--to", "a", "--"},
       "--to\n--help\n--output\n--account\n:4\n"},
      {"hook, value as next word",
       {"--account", "bob", "mail", "list", "--folder", ""},
       "inbox\narchive\nacct=bob partial= args=\n:4\n"},
      {"hook, value after equals",
       {"mail", "list", "x", "--folder=ar"},
       "inbox\narchive\nacct= partial=ar args=x\n:4\n"},
      {"hook, shorthand", {"mail", "list", "-f", "zz"}, "inbox\narchive\nacct= partial=zz args=\n:4\n"},
      {"root hook on a descendant", {"mail", "get", "--account", ""}, "alice\nbob\n:36\n"},
      {"flag without hook", {"mail", "list", "--top", ""}, ":0\n"},
      {"leaf arguments", {"version", ""}, ":0\n"},
      {"group arguments", {"mail", "bogus", ""}, ":4\n"},
      {"after double dash", {"mail", "list", "--", "-"}, ":0\n"},
      {"unknown command", {"bogus", ""}, ":1\n"},
      {"bad flag on the line", {"mail", "list", "--bogus", ""}, ":1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own program, so parsed flag values and collected output do not run into
    // the next case.
    Program p;
    addHooks(p);
    std::vector<std::string> words = {"__complete"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    p.run(words);
    EXPECT_EQ(p.out.str(), c.want);
    // Completing must not run the command that the words name, even where they form a full command
    // line.
    EXPECT_EQ(p.ran, "");
  }
}

TEST(Complete, ReportsTheDirectiveOnStderr) {
  Program p;
  p.run({"__complete", "mail", ""});
  // The readable directive goes to stderr because the shell scripts take candidates from stdout,
  // where it would show up as one more candidate.
  EXPECT_EQ(p.err.str(), "Completion ended with directive: NoFileComp\n");
}

TEST(Complete, RegisteringForAMissingFlagFails) {
  Program p;
  // The account flag is declared on the root command, where addHooks registers for it without
  // error. Completion on a descendant still finds that root hook, but registering has to happen on
  // the command that owns the flag.
  EXPECT_THROW(p.list->registerFlagCompletion("account", {}), support::Error) << "inherited, not its own";
  EXPECT_THROW(p.root->registerFlagCompletion("nope", {}), support::Error);
}

// Runs a shell command line and returns its standard output.
std::string shellOutput(const std::string& command) {
  // A pipe that cannot be opened gives the same empty string as a command without output. The exit
  // status is dropped, so callers can judge a command only by its text.
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  // The loop ends at the first read of zero bytes. Appending with the count matters because fread
  // does not terminate the buffer.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// A directory of this test process's own, removed at its exit: the shell tests
// run side by side in separate processes and would otherwise rewrite each
// other's scripts while a shell reads them.
const std::string& scratch() {
  struct Dir {
    std::string path;
    // mkdtemp needs the six X characters at the very end and overwrites them in place, so the
    // slash can be added only after it returns.
    Dir() : path(::testing::TempDir() + "velmora-completion-XXXXXX") {
      if (mkdtemp(path.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
      path += '/';
    }
    ~Dir() {
      // With an error code remove_all reports failure instead of throwing, which would end the
      // process if it left a destructor.
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  };
  // Built on the first call and shared by later ones, so the files of a test land in one
  // directory. It is removed when the process exits normally.
  static const Dir dir;
  return dir.path;
}

bool haveShell(const char* shell) {
  // The command -v builtin returns zero only if the shell finds the name, and system passes that
  // status on.
  return std::system((std::string("command -v ") + shell + " >/dev/null").c_str()) == 0;
}

std::string writeScript(const std::string& shell) {
  Program p;
  p.run({"completion", shell});
  const std::string path = scratch() + "prog-completion." + shell;
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before a shell gets its path.
  std::ofstream(path) << p.out.str();
  return path;
}

TEST(CompletionScripts, NameTheProgramAndItsRequest) {
  for (const char* shell : {"bash", "zsh", "fish", "powershell"}) {
    SCOPED_TRACE(shell);
    Program p;
    p.run({"completion", shell});
    const std::string script = p.out.str();
    EXPECT_NE(script.find("completion for prog"), std::string::npos);
    EXPECT_NE(script.find("__complete"), std::string::npos);
    // Both markers are placeholders of the script templates; one left in the output would mean a
    // substitution was missed.
    EXPECT_EQ(script.find("@PROG@"), std::string::npos);
    EXPECT_EQ(script.find("@ID@"), std::string::npos);
  }
}

TEST(CompletionScripts, BashCompletesThroughTheProgram) {
  if (!haveShell("bash")) GTEST_SKIP() << "no bash";
  const std::string script = writeScript("bash");
  // Printing the registration back proves that sourcing the script worked and that the function
  // name is derived from the program name, which the cases below rely on when they call it
  // directly.
  EXPECT_EQ(shellOutput("bash -c 'source " + script + " && complete -p prog'"),
            "complete -o default -F __prog_complete prog\n");

  struct Case {
    const char* name;
    const char* words;  // COMP_WORDS as bash splits the line
    int cword;
    const char* answer;  // what the program prints
    // Each entry of COMPREPLY in square brackets, so that a space inside a candidate cannot be
    // mistaken for a gap between two.
    const char* wantReply;
    // Each argument the program received followed by a space, then a bar. Two spaces before the
    // bar therefore show an empty last argument, as in "__complete mail  |".
    const char* wantRequest;
  };
  // Bash splits words at the equals sign, so --output = js arrives as three words. The script has
  // to join them into --output=js for the request, yet reply with the bare value, since bash
  // replaces only the word under the cursor. When that word is the equals sign itself, the replies
  // must start with it.
  const Case cases[] = {
      {"command word", "prog mail ''", 2, "list\nsend\n:4", "[list][send]", "__complete mail  |"},
      {"filters by prefix", "prog mail se", 2, "list\nsend\n:4", "[send]", "__complete mail se |"},
      {"flag value after equals", "prog --output = js", 3, "json\njs2\ntext\n:4", "[json][js2]",
       "__complete --output=js |"},
      {"right after equals", "prog --output =", 2, "json\ntext\n:4", "[=json][=text]", "__complete --output= |"},
      {"single candidate escaped", "prog mail list --folder Se", 4, "Sent Items\n:4", "[Sent\\ Items]",
       "__complete mail list --folder Se |"},
      {"descriptions after a tab dropped", "prog mail list --folder A", 4, "AAMk=\tProject X\nBB\tInbox\n:36",
       "[AAMk=]", "__complete mail list --folder A |"},
      {"error directive", "prog x", 1, "a\n:1", "", "__complete x |"},
      {"no directive line", "prog x", 1, "a", "", "__complete x |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string request = scratch() + "prog-request";
    const std::string test = scratch() + "prog-test.bash";
    // The function is defined after the script is sourced and shadows any real prog. Its first
    // printf truncates the request file, which clears the previous case, and the second appends
    // the bar. The answer sits in single quotes, so it must not contain one.
    std::ofstream(test) << "source " << script << "\n"
                        << "prog() { printf '%s ' \"$@\" > " << request << "; printf '|'  >> " << request
                        << "; printf '%s\\n' '" << c.answer << "'; }\n"
                        << "COMP_WORDS=(" << c.words << "); COMP_CWORD=" << c.cword << "\n"
                        << "__prog_complete 2>/dev/null\n"
                        << "printf '[%s]' \"${COMPREPLY[@]}\"\n";
    std::string reply = shellOutput("bash " + test);
    // With an empty array printf still applies its format once and prints "[]", which here means
    // no candidates.
    if (reply == "[]") reply.clear();
    EXPECT_EQ(reply, c.wantReply);
    EXPECT_EQ(shellOutput("cat " + request), c.wantRequest);
  }
}

TEST(CompletionScripts, FishCompletesThroughTheProgram) {
  if (!haveShell("fish")) GTEST_SKIP() << "no fish";
  const std::string script = writeScript("fish");
  const std::string test = scratch() + "prog-test.fish";
  // complete -C prints what fish would offer for a command line. The function gives the same four
  // lines both times, so the first result shows fish's own filter at work: "js" keeps json and
  // jsonl, drops Sent Items, and the --output= part is put back in front.
  std::ofstream(test) << "source " << script << "\n"
                      << "function prog; printf '%s\\n' json jsonl 'Sent Items' ':4'; end\n"
                      << "complete -C 'prog mail --output=js'\n"
                      << "echo ==\n"
                      << "complete -C 'prog mail '\n";
  EXPECT_EQ(shellOutput("fish " + test), "--output=json\n--output=jsonl\n==\njson\njsonl\nSent Items\n");
}

TEST(CompletionScripts, FishShowsDescriptionsAndSortsUnlessAskedToKeepTheOrder) {
  if (!haveShell("fish")) GTEST_SKIP() << "no fish";
  const std::string script = writeScript("fish");
  const std::string test = scratch() + "prog-order.fish";
  // The function reads $directive when it is called, so one definition serves both runs. With :36
  // the given order b2, b10, a stays; with :4 fish sorts and puts b2 before b10, because it
  // compares the numbers as numbers.
  std::ofstream(test) << "source " << script << "\n"
                      << "function prog; printf '%s\\n' 'b2\tsecond' 'b10' 'a\tfirst' $directive; end\n"
                      << "set directive :36; complete -C 'prog mail list --folder '\n"
                      << "echo ==\n"
                      << "set directive :4; complete -C 'prog mail list --folder '\n";
  EXPECT_EQ(shellOutput("fish " + test), "b2\tsecond\nb10\na\tfirst\n==\na\tfirst\nb2\tsecond\nb10\n");
}

TEST(CompletionScripts, ZshAndFishScriptsParse) {
  for (const char* shell : {"zsh", "fish"}) {
    SCOPED_TRACE(shell);
    // Skipping the whole test here would also drop the other shell, so a missing one is just
    // passed over.
    if (!haveShell(shell)) continue;
    const std::string script = writeScript(shell);
    // The -n option makes the shell parse the script without running it, so this finds syntax
    // errors only.
    EXPECT_EQ(std::system((std::string(shell) + " -n " + script).c_str()), 0);
  }
}

}  // namespace
}  // namespace velmora::cmdline
