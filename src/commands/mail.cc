#include "commands/mail.h"

#include "commands/client.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

void runGet(cmdline::Command& cmd, const std::string& id, const std::string& output, const std::string& account) {
  const graph::Client client = getClientForAccount(account);
  const graph::Message message = client.GetMessage(id);
  output::Print(cmd.out(), message, output);
}

std::unique_ptr<cmdline::Command> newMailGetCmd(const std::string& output, const std::string& account) {
  auto cmd = std::make_unique<cmdline::Command>("get <message-id>");
  cmd->setShortHelp("Get a single message by ID");
  cmd->setExactArgs(1);
  cmd->setHandler([&output, &account](cmdline::Command& c, const std::vector<std::string>& args) {
    runGet(c, args[0], output, account);
  });
  return cmd;
}

}  // namespace

std::unique_ptr<cmdline::Command> NewMailCmd(const std::string& output, const std::string& account) {
  auto cmd = std::make_unique<cmdline::Command>("mail");
  cmd->setAliases({"m"});
  cmd->setShortHelp("List, read, send, and manage Velmora mail");
  cmd->addCommand(newMailListCmd(output, account));
  cmd->addCommand(newMailGetCmd(output, account));
  return cmd;
}

}  // namespace velmora::commands
