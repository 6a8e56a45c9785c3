// Command lines as a user or a script may type them: the words (separated by
// NUL bytes in the input) go through alias expansion against a configuration
// with a few aliases, are looked up in the whole command tree and their flags
// parsed, as the framework does before any handler runs, and a shell's
// completion request is answered. Errors are fine; crashes are findings.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/alias.h"
#include "cli/root.h"
#include "cmdline/command.h"
#include "support/error.h"

namespace {

std::vector<std::string> wordsOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      words.emplace_back();
    } else {
      words.back() += static_cast<char>(data[i]);
    }
  }
  return words;
}

// A configuration file whose aliases cover the shapes an alias text takes:
// plain words, quotes, an empty text, blanks only and an unterminated quote.
char aliasConfigName[] = "/tmp/velmora-fuzz-aliases-XXXXXX";

const std::string& aliasConfig() {
  static const std::string path = [] {
    char* name = aliasConfigName;
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(aliasConfigName); });
    std::ofstream(name) << R"({"aliases":{"u":"mail list --unread --top 5","w":"calendar events \"--start\" '2024-03-01T00:00:00'",)"
                        << R"("e":"","b":"  \t ","q":"mail get 'AAMk","mail":"contacts list","x":"mail \u00e9 '' \"\""}})";
    return std::string(name);
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> words = cli::expandAlias(wordsOf(data, size), aliasConfig());
  static const commands::Settings settings = [] {
    commands::Settings s;
    s.configPath = "/nonexistent/velmora-fuzz/config.json";
    return s;
  }();
  cli::GlobalOptions options;
  auto root = cli::newRootCmd(settings, options);
  std::ostringstream out;
  root->setOut(out);
  root->setErr(out);
  try {
    cmdline::Command::Found found = root->find(words);
    std::vector<cmdline::Flag*> flags = found.command->visibleFlags();
    cmdline::parseFlags(flags, found.words);
  } catch (const support::Error&) {
  }
  // The completion request never runs a handler of ours that reaches Graph
  // without a configuration, so it is safe to run whole.
  std::vector<std::string> request{"__complete"};
  request.insert(request.end(), words.begin(), words.end());
  support::Context context;
  try {
    auto again = cli::newRootCmd(settings, options);
    again->setOut(out);
    again->setErr(out);
    again->execute(request, context);
  } catch (const support::Error&) {
  }
  return 0;
}
