// Completion as it happens in bash (with bash-completion), zsh and fish: the
// generated scripts loaded into each shell, driven through the shell's own
// completion entry point and by TAB presses in a pseudo-terminal, against the
// Graph double. PowerShell has no Debian package; its script is checked
// through the completion request alone (completion_test.cc).

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/completion_fixture.h"
#include "e2e/terminal.h"

namespace velmora::e2e {
namespace {

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";
const std::string kMessagesOfUnicode = "/v1.0/me/mailFolders/" + kUnicodeID + "/messages";

class ShellCompletionTest : public CompletionTest {
 protected:
  void SetUp() override {
    CompletionTest::SetUp();
    // The scripts call velmora by name.
    bin_ = sandbox_.home() + "/bin";
    std::filesystem::create_directories(bin_);
    std::filesystem::create_symlink(defaultBinary(), bin_ + "/velmora");
    sandbox_.env["PATH"] = bin_ + ":/usr/bin:/bin";
  }

  // The script velmora prints for shell, saved in the sandbox; its path.
  std::string script(const std::string& shell) {
    const RunResult r = sandbox_.run({"completion", shell});
    EXPECT_EQ(r.status, 0);
    const std::string path = sandbox_.home() + "/velmora." + shell;
    writeFile(path, r.out);
    return path;
  }

  // Runs a script file in shell with the sandbox's environment.
  RunResult runIn(const std::string& shell, const std::string& text) {
    const std::string path = sandbox_.home() + "/test." + shell;
    writeFile(path, text);
    TempHome& s = sandbox_;
    s.binary = "/usr/bin/env";
    const RunResult r = s.run({shell, path});
    s.binary = defaultBinary();
    return r;
  }

  // The environment a terminal's shell starts with, as env arguments.
  std::string environment() const {
    std::string text = "env -i TERM=screen LANG=C.UTF-8";
    for (const char* name : {"PATH", "GRAPH_API_URL"}) {
      text += std::string(" ") + name + "=" + shellQuoted(sandbox_.env.at(name));
    }
    return text + " HOME=" + shellQuoted(sandbox_.home()) + " VELMORA_CONFIG=" + shellQuoted(sandbox_.configPath());
  }

  // Paths of the Graph requests received so far.
  std::vector<std::string> paths() const {
    std::vector<std::string> seen;
    for (const auto& request : graph_.requests()) seen.push_back(request.target.substr(0, request.target.find('?')));
    return seen;
  }

  std::string bin_;
};

// The lines of a bash completion run, COMPREPLY between brackets.
TEST_F(ShellCompletionTest, BashOffersTheIDsThroughTheRegisteredFunction) {
  if (!installed("bash")) GTEST_SKIP() << "bash is not installed";
  if (!std::filesystem::exists(kBashCompletion)) GTEST_SKIP() << "bash-completion is not installed";
  const std::string text = std::string("source ") + kBashCompletion + "\nsource " + script("bash") + R"(
spec=$(complete -p velmora); function=${spec##*-F }; function=${function%% *}
complete_words() {
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
  "$function" velmora "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  printf '[%s]' "${COMPREPLY[@]}"; echo
}
complete_words velmora mail list --folder ''
complete_words velmora mail list --folder AAMkAGU
complete_words velmora mail list --account bob --folder ''
complete_words velmora --account ''
complete_words velmora mail list --account ''
complete_words velmora mail li
complete_words velmora mail list --fo
completed=$(complete_words velmora mail list --folder AAMkAGU)
eval "velmora mail list --folder ${completed:1:-1} --top 1"
)";
  const RunResult r = runIn("bash", text);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "[inbox][drafts][sentitems][deleteditems][archive][junkemail][" + kProjectID + "][" + kInboxID +
                       "][" + kUnicodeID + "]\n"
                       "[" + kUnicodeID + "]\n"
                       "[inbox][drafts][sentitems][deleteditems][archive][junkemail][" + kBobID + "]\n"
                       "[bob@example.com][ann@example.com]\n"
                       "[bob@example.com][ann@example.com]\n"
                       "[list]\n"
                       "[--folder]\n"
                       "null\n");
  const auto requests = graph_.requests();
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(requests[4].header("Authorization"), "Bearer tok-bob");
  EXPECT_EQ(paths().back(), kMessagesOfUnicode) << "the completed ID reached Graph as it was offered";
}

TEST_F(ShellCompletionTest, FishOffersTheIDsWithTheirNamesThroughCompleteC) {
  if (!installed("fish")) GTEST_SKIP() << "fish is not installed";
  const RunResult r = runIn("fish", "source " + script("fish") + R"(
complete -C 'velmora mail list --folder '
echo ==
complete -C 'velmora mail list --folder=AAMkAGP'
echo ==
complete -C 'velmora mail list --account bob --folder '
echo ==
complete -C 'velmora --account '
echo ==
complete -C 'velmora mail list --account '
echo ==
complete -C 'velmora mail l'
complete -C 'velmora mail list --fo'
)");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, kWellKnown + kAnnFolders + "==\n--folder=" + kProjectID + "\tProject X\n==\n" + kWellKnown + kBobID +
                       "\tBob's Folder\n==\nbob@example.com\nann@example.com\n==\nbob@example.com\nann@example.com\n"
                       "==\nlist\n--folder\n");
  EXPECT_EQ(graph_.requests().at(4).header("Authorization"), "Bearer tok-bob");
}

// How one shell is started and made to load the script in a terminal.
struct Shell {
  const char* name;
  std::string start;             // the shell's command line
  std::string load;              // typed to load the script (%s: its path)
  std::vector<std::string> tab;  // keys that show the candidates
  bool describes;                // shows the descriptions
  std::string setGraph;          // typed before the Graph root to change it
};

const Shell kShells[] = {
    {"bash", "bash --norc --noprofile -i", std::string("PS1='$ '; source ") + kBashCompletion + "; source %s",
     {"Tab", "Tab"}, false, "export GRAPH_API_URL="},
    {"zsh", "zsh -f -i", "PS1='$ '; autoload -U compinit && compinit -u && source %s", {"Tab"}, true,
     "export GRAPH_API_URL="},
    // Without autosuggestions, which hint at file names as grey text that TAB does not insert.
    {"fish", "fish --no-config --private",
     "function fish_prompt; echo '$ '; end; set -g fish_autosuggestion_enabled 0; source %s", {"Tab"}, true,
     "set -gx GRAPH_API_URL "},
};

class TerminalCompletionTest : public ShellCompletionTest, public ::testing::WithParamInterface<Shell> {};

TEST_P(TerminalCompletionTest, TabOffersFoldersAndAccountsAndNoFileNames) {
  const Shell& shell = GetParam();
  if (!installed("tmux")) GTEST_SKIP() << "tmux is not installed";
  if (!installed(shell.name)) GTEST_SKIP() << shell.name << " is not installed";
  if (shell.name == std::string("bash") && !std::filesystem::exists(kBashCompletion)) {
    GTEST_SKIP() << "bash-completion is not installed";
  }
  doubles::GraphDouble failing;
  failing.answer("GET", "/me/mailFolders", doubles::graphError(500, "InternalServerError", "boom"));
  failing.start();
  writeFile(sandbox_.home() + "/zz-file.txt", "");
  sandbox_.env["GRAPH_API_URL"] = graph_.root();
  graph_.clearRequests();
  const Terminal terminal(sandbox_.home(), environment() + " " + shell.start);
  int step = 0;
  // Runs line, then clears the screen and waits for it to show the step's mark alone.
  auto fresh = [&](const std::string& line) {
    const std::string mark = "STEP" + std::to_string(++step);
    terminal.type(line + "; clear; printf '%s\\n' ST''EP" + std::to_string(step));
    terminal.press("Enter");
    const std::string shown = terminal.waitFor({mark + "\n"});
    ASSERT_EQ(shown.rfind(mark + "\n", 0), 0u) << shown;
  };
  auto tab = [&] {
    for (const std::string& key : shell.tab) terminal.press(key);
  };
  std::string load = shell.load;
  load.replace(load.find("%s"), 2, script(shell.name));
  fresh(load);

  // The candidates for a folder, with the names where the shell shows descriptions.
  terminal.type("velmora mail list --folder ");
  tab();
  std::string shown = terminal.waitFor({kUnicodeID});
  for (const char* name : {"inbox", "drafts", "sentitems", "deleteditems", "archive", "junkemail"}) EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;
  for (const std::string& id : {kProjectID, kInboxID, kUnicodeID}) EXPECT_NE(shown.find(id), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Project X") != std::string::npos, shell.describes) << shown;
  EXPECT_EQ(shown.find("\u00dcn\u00efcode/Ordner") != std::string::npos, shell.describes) << shown;
  if (shell.name == std::string("zsh")) {
    EXPECT_NE(shown.find(kWellKnown + kProjectID + "  -- Project X\n" + kInboxID + "  -- Inbox\n" + kUnicodeID +
                         "  -- \u00dcn\u00efcode/Ordner\n"),
              std::string::npos)
        << "one line each, in the program's order\n" << shown;
  }
  EXPECT_EQ(shown.find("Completion"), std::string::npos) << "only candidates are shown\n" << shown;
  terminal.press("C-u");
  fresh("true");

  // The stored accounts, bob first as stored.
  terminal.type("velmora mail list --account ");
  tab();
  shown = terminal.waitFor({"ann@example.com"});
  EXPECT_NE(shown.find("bob@example.com"), std::string::npos) << shown;
  EXPECT_LT(shown.find("bob@example.com"), shown.find("ann@example.com")) << shown;
  terminal.press("C-u");
  fresh("true");

  // A unique beginning completes to the whole ID, which reaches Graph intact
  // (fish adds no blank after a candidate ending in "=", so one is typed).
  terminal.type("velmora mail list --folder AAMkAGU");
  terminal.press("Tab");
  terminal.type(" --top 1");
  shown = terminal.waitFor({"--top 1"});
  EXPECT_NE(shown.find("velmora mail list --folder " + kUnicodeID + " "), std::string::npos) << shown;
  terminal.press("Enter");
  shown = terminal.waitFor({"null\n"});
  EXPECT_NE(shown.find("null\n"), std::string::npos) << shown;
  EXPECT_EQ(paths().back(), kMessagesOfUnicode);
  fresh("true");

  // No file names for either flag, though a file matches what was typed;
  // where the program allows file names, the shell offers that file.
  for (const std::string& flag : std::vector<std::string>{"--folder", "--account"}) {
    terminal.type("velmora mail list " + flag + " zz");
    terminal.press("Tab");
    terminal.type("Q");
    shown = terminal.waitFor({"zzQ", "zz-file.txt"});
    EXPECT_NE(shown.find(flag + " zzQ"), std::string::npos) << shown;
    terminal.press("C-u");
    fresh("true");
  }
  terminal.type("velmora version zz");
  terminal.press("Tab");
  shown = terminal.waitFor({"zz-file.txt"});
  EXPECT_NE(shown.find("velmora version zz-file.txt"), std::string::npos) << shown;
  terminal.press("C-u");
  fresh("true");

  // Graph failing: the well-known names alone, and no word of the failure.
  fresh(shell.setGraph + failing.root());
  terminal.type("velmora mail list --folder ");
  tab();
  shown = terminal.waitFor({"junkemail"});
  EXPECT_NE(shown.find("junkemail"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("AAMk"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("500"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("rror"), std::string::npos) << shown;
}

INSTANTIATE_TEST_SUITE_P(Shells, TerminalCompletionTest, ::testing::ValuesIn(kShells),
                         [](const ::testing::TestParamInfo<Shell>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::e2e
