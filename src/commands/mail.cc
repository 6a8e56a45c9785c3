#include "commands/mail.h"

#include "commands/results.h"

namespace velmora::commands {
namespace {

std::unique_ptr<cmdline::Command> newMailGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(g, {.use = "get <message-id>", .shortHelp = "Get a single message by ID", .exactArgs = 1},
                              noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
                                return client.GetMessage(run.arg(0));
                              });
}

std::unique_ptr<cmdline::Command> newMailDeleteCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g,
      {.use = "delete <message-id>", .shortHelp = "Delete a message (moves it to Deleted Items)", .exactArgs = 1},
      noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
        client.DeleteMessage(run.arg(0));
        return messageResult{run.arg(0), "deleted"};
      });
}

std::unique_ptr<cmdline::Command> newMailSendDraftCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "send-draft <message-id>", .shortHelp = "Send an existing draft by ID", .exactArgs = 1},
      noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
        client.SendDraft(run.arg(0));
        return messageResult{run.arg(0), "sent"};
      });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewMailCmd(const Globals& g) {
  auto cmd = group("mail", "List, read, send, and manage Velmora mail", {"m"});
  cmd->addCommand(newMailListCmd(g));
  cmd->addCommand(newMailGetCmd(g));
  cmd->addCommand(newMailSendCmd(g));
  cmd->addCommand(newMailDeleteCmd(g));
  cmd->addCommand(newMailMoveCmd(g));
  cmd->addCommand(newMailReadCmd(g));
  cmd->addCommand(newMailDraftCmd(g));
  cmd->addCommand(newMailSendDraftCmd(g));
  cmd->addCommand(newMailReplyCmd(g));
  cmd->addCommand(newMailForwardCmd(g));
  cmd->addCommand(newMailCategorizeCmd(g));
  cmd->addCommand(newMailAttachmentsCmd(g));
  cmd->addCommand(newMailAutoReplyCmd(g));
  cmd->addCommand(newMailDeltaCmd(g));
  cmd->addCommand(newMailWatchCmd(g));
  cmd->addCommand(newMailBulkCmd(g));
  return cmd;
}

}  // namespace velmora::commands
