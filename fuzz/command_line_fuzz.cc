// Command lines as a user or a script may type them: the words (separated by
// NUL bytes in the input) are looked up in the whole command tree and their
// flags parsed, as the framework does before any handler runs, and a shell's
// completion request is answered. Errors are fine; crashes are findings.

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::vector<std::string> words = wordsOf(data, size);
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
