/*
 * Builds the version command, which wraps the version string from the process settings in a
 * one-entry map and prints it, without asking for a Graph client or an account.
 */
#include "commands/version_cmd.h"

#include <map>

namespace velmora::commands {

std::unique_ptr<cmdline::Command> NewVersionCmd(const Globals& g) {
  return customLeaf<NoOptions>(g, {.use = "version", .shortHelp = "Print the velmora CLI version"}, noFlags<NoOptions>,
                               [](const Run& run, const NoOptions&) {
                                 const std::map<std::string, std::string> result{{"version", run.settings().version}};
                                 output::Print(run.out(), result, "json");
                               });
}

}  // namespace velmora::commands
