/*
 * Builds the top of the mail command tree, along with the message-selection flags that list and
 * the bulk actions share. NewMailCmd makes the group and attaches its sub-commands: get, delete
 * and send-draft are built here, the others by the factories declared in commands/mail.h. Each
 * leaf built here gives graphLeaf a spec, a flag declarer and a handler, and the handler calls
 * graph::Mail and returns what the command reports.
 */
#include "commands/mail.h"

#include "commands/results.h"
#include "graph/mail.h"

namespace velmora::commands {

// The flags receive the addresses of query's fields, so query must stay in place until parsing is
// over.
void addMessageQueryFlags(cmdline::FlagSet& flags, MessageQuery& query, const char* folderHelp) {
  // --folder is left out of the exclusion rule below, so it can narrow a search as well as a
  // filtered listing.
  flags.addString(&query.folder, "folder", "", "", folderHelp);
  flags.addString(&query.search, "search", "", "", "Full-text search term (cannot combine with filter flags)");
  flags.addBool(&query.filter.Unread, "unread", "", false, "Only unread messages");
  flags.addString(&query.filter.From, "from", "", "", "Only messages from this sender address");
  // By the help texts the window includes --since and excludes --until, so two windows that meet
  // at one instant share no message. Both times are kept as typed text here.
  flags.addString(&query.filter.Since, "since", "", "", "Only messages received on/after this RFC3339 time");
  flags.addString(&query.filter.Until, "until", "", "", "Only messages received before this RFC3339 time");
  // Graph neither filters nor orders a search.
  flags.exclude({"search"}, {"unread", "from", "since", "until"}, "--search cannot be combined with filter flags");
}

namespace {

std::unique_ptr<cmdline::Command> newMailGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(g, {.use = "get <message-id>", .shortHelp = "Get a single message by ID", .exactArgs = 1},
                              noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
                                // exactArgs = 1 in the spec is what allows arg(0) to be read
                                // without a check.
                                return graph::Mail(client).GetMessage(run.arg(0));
                              });
}

std::unique_ptr<cmdline::Command> newMailDeleteCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g,
      {.use = "delete <message-id>", .shortHelp = "Delete a message (moves it to Deleted Items)", .exactArgs = 1},
      noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
        graph::Mail(client).DeleteMessage(run.arg(0));
        // Reached only when DeleteMessage has not thrown. The result is made from the ID the user
        // typed, as nothing is taken from the call itself.
        return messageResult{run.arg(0), "deleted"};
      });
}

std::unique_ptr<cmdline::Command> newMailSendDraftCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "send-draft <message-id>", .shortHelp = "Send an existing draft by ID", .exactArgs = 1},
      noFlags<NoOptions>, [](const graph::Client& client, const NoOptions&, const Run& run) {
        graph::Mail(client).SendDraft(run.arg(0));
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
