/*
 * Hooks value completion for --account and --folder into a built command tree. registerCompletions
 * serves the root's own flag, then registerFolderCompletion descends through the tree and hooks
 * each command that defines a folder flag itself. Commands attached afterwards are not visited.
 */
#include "cli/completions.h"

#include <algorithm>
#include <vector>

#include "commands/completion.h"
#include "support/error.h"

namespace velmora::cli {
namespace {

using Completion = cmdline::CompletionResult (*)(const commands::Settings&, cmdline::Command&,
                                                 const std::vector<std::string>&, const std::string&);

// A failed registration leaves the flag completing as before.
void tryRegister(cmdline::Command& command, const char* flag, Completion completion,
                 const commands::Settings& settings) {
  try {
    command.registerFlagCompletion(
        flag, [completion, &settings](cmdline::Command& cmd, const std::vector<std::string>& args,
                                      const std::string& partial) { return completion(settings, cmd, args, partial); });
  } catch (const support::Error&) {
  }
}

}  // namespace

void registerCompletions(cmdline::Command& root, const commands::Settings& settings) {
  tryRegister(root, "account", commands::AccountCompletion, settings);
  registerFolderCompletion(root, settings);
}

void registerFolderCompletion(cmdline::Command& command, const commands::Settings& settings) {
  // Asks ownFlag because registerFlagCompletion throws for a flag that is only inherited; such a
  // flag gets its completion at the command that defines it.
  if (command.ownFlag("folder") != nullptr) tryRegister(command, "folder", commands::FolderCompletion, settings);
  // commands() returns a new list of pointers, so sorting it leaves the tree's own order alone.
  std::vector<cmdline::Command*> children = command.commands();
  std::sort(children.begin(), children.end(),
            [](const cmdline::Command* a, const cmdline::Command* b) { return a->name() < b->name(); });
  for (cmdline::Command* child : children) registerFolderCompletion(*child, settings);
}

}  // namespace velmora::cli
