/*
 * Builds the folders group from two leaves that hand their work to graph::Mail, one streaming
 * folders page by page and one creating a folder from its argument.
 */
#include "commands/folders_cmd.h"
#include "graph/mail.h"

namespace velmora::commands {
namespace {

std::unique_ptr<cmdline::Command> newFoldersListCmd(const Globals& g) {
  // Uses the listLeaf form without a ListingProgress: there is no --top or --all, the walk has no
  // limit set here, and it shows no progress.
  return listLeaf<graph::MailFolder, NoOptions>(
      g, {.use = "list", .shortHelp = "List mail folders"}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run&, const graph::PageConsumer<graph::MailFolder>& pages) {
        graph::Mail(client).ListFolders(pages);
      });
}

std::unique_ptr<cmdline::Command> newFoldersCreateCmd(const Globals& g) {
  // The name is a positional argument, so one with spaces must be quoted in the shell to count as
  // one.
  return graphLeaf<NoOptions>(
      g, {.use = "create <name>", .shortHelp = "Create a mail folder", .exactArgs = 1}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run& run) { return graph::Mail(client).CreateFolder(run.arg(0)); });
}

}  // namespace

std::unique_ptr<cmdline::Command> NewFoldersCmd(const Globals& g) {
  auto cmd = group("folders", "Manage Velmora mail folders", {"f"});
  cmd->addCommand(newFoldersListCmd(g));
  cmd->addCommand(newFoldersCreateCmd(g));
  return cmd;
}

}  // namespace velmora::commands
