#include "commands/mail.h"

namespace velmora::commands {
namespace {

std::unique_ptr<cmdline::Command> newMailGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(g, {.use = "get <message-id>", .shortHelp = "Get a single message by ID", .exactArgs = 1},
                              noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
                                return client.GetMessage(run.arg(0));
                              });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewMailCmd(const Globals& g) {
  auto cmd = group("mail", "List, read, send, and manage Velmora mail", {"m"});
  cmd->addCommand(newMailListCmd(g));
  cmd->addCommand(newMailGetCmd(g));
  cmd->addCommand(newMailDeltaCmd(g));
  cmd->addCommand(newMailWatchCmd(g));
  return cmd;
}

}  // namespace velmora::commands
