#pragma once
// The `mail` command group, which holds every mail command.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/kit.h"
#include "graph/mail.h"
#include "support/process.h"

namespace velmora::commands {

// The `mail` group (alias "m") with its sub-commands in order.
std::unique_ptr<cmdline::Command> NewMailCmd(const Globals& g);

// `mail list`: messages of the mailbox or of one folder, with filters or a search.
std::unique_ptr<cmdline::Command> newMailListCmd(const Globals& g);

// `mail delta`: the changes of a folder since a delta token, and the next token.
std::unique_ptr<cmdline::Command> newMailDeltaCmd(const Globals& g);

// `mail watch`: polls a folder by delta synchronisation, printing each new or
// changed message and running the --exec hook for each poll that found changes.
std::unique_ptr<cmdline::Command> newMailWatchCmd(const Globals& g);

// Runs command through "sh -c" in a process group of its own, with the
// messages' IDs on its standard input (one per line, no line feed after the last)
// and our standard output and error, in environment, and waits for it. Throws
// "running --exec hook: %w" when it cannot start, exits with another status than
// 0 or is killed: the whole group is killed at once when context is cancelled.
void runWatchHook(const support::Context& context, const std::string& command,
                  const json::List<graph::Message>& messages, const support::Environment& environment);

// What mail list and the bulk actions select messages by: a folder (the whole
// mailbox when empty), a full-text search, and the filter.
struct MessageQuery {
  std::string folder;
  std::string search;
  graph::MessageFilter filter;
};
// Declares --folder (with folderHelp), --search, --unread, --from, --since and
// --until in that order, and the rule "--search cannot be combined with filter flags".
void addMessageQueryFlags(cmdline::FlagSet& flags, MessageQuery& query, const char* folderHelp);

// Declares --folder of `mail delta` and `mail watch` (the inbox when not given).
void declareFolderFlag(cmdline::FlagSet& flags, std::string& folder);

// `mail send`: compose and send a new message.
std::unique_ptr<cmdline::Command> newMailSendCmd(const Globals& g);
// `mail draft`: compose a new message and store it as a draft.
std::unique_ptr<cmdline::Command> newMailDraftCmd(const Globals& g);
// `mail reply`: a reply draft of a message, sent at once with --send.
std::unique_ptr<cmdline::Command> newMailReplyCmd(const Globals& g);
// `mail forward`: a forward draft of a message, sent at once with --send.
std::unique_ptr<cmdline::Command> newMailForwardCmd(const Globals& g);

// `mail attachments` with `list` and `download`.
std::unique_ptr<cmdline::Command> newMailAttachmentsCmd(const Globals& g);

// `mail move`, `mail read` and `mail categorize`: one message changed by its ID.
std::unique_ptr<cmdline::Command> newMailMoveCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newMailReadCmd(const Globals& g);
std::unique_ptr<cmdline::Command> newMailCategorizeCmd(const Globals& g);

// `mail autoreply` (alias "oof") with get, set and disable.
std::unique_ptr<cmdline::Command> newMailAutoReplyCmd(const Globals& g);

// `mail bulk`: one action applied to every message that list filters match, in JSON batches.
std::unique_ptr<cmdline::Command> newMailBulkCmd(const Globals& g);

}  // namespace velmora::commands
