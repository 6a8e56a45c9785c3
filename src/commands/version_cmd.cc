#include "commands/version_cmd.h"

#include <map>

#include "output/print.h"

namespace velmora::commands {

std::unique_ptr<cmdline::Command> NewVersionCmd(const std::string& version) {
  auto cmd = std::make_unique<cmdline::Command>("version");
  cmd->setShortHelp("Print the velmora CLI version");
  cmd->setHandler([version](cmdline::Command&, const std::vector<std::string>&) {
    const std::map<std::string, std::string> result{{"version", version}};
    output::Print(result, "json");
  });
  return cmd;
}

}  // namespace velmora::commands
