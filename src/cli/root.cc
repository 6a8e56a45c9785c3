/*
 * Assembles the command tree and ties its two global flags to storage the caller owns. The flags
 * are declared on the root first, then the command groups are attached in the order listings show
 * them, and completions are registered last, on the filled tree. Nothing is parsed or run here, so
 * the options still hold their defaults when this returns.
 */
#include "cli/root.h"

#include "cli/completions.h"
#include "cli/mcp.h"
#include "commands/accounts_cmd.h"
#include "commands/alias_cmd.h"
#include "commands/auth_cmd.h"
#include "commands/calendar.h"
#include "commands/config_cmd.h"
#include "commands/contacts.h"
#include "commands/schema.h"
#include "commands/folders_cmd.h"
#include "commands/mail.h"
#include "commands/tasks.h"
#include "commands/version_cmd.h"

namespace velmora::cli {

std::unique_ptr<cmdline::Command> newRootCmd(const commands::Settings& settings, GlobalOptions& options) {
  auto root = std::make_unique<cmdline::Command>("velmora");
  root->setShortHelp("Velmora CLI for the Microsoft Graph API");
  root->setLongHelp(
      "velmora is a command-line interface for Velmora via the Microsoft Graph API.\n"
      "It returns structured JSON output, making it ideal for scripting and AI agents.");
  // Persistent flags are visible on each command below the root, so "--output text" is accepted
  // before or after a command's name.
  root->persistentFlags()
      .addString(&options.output, "output", "o", "json", "Output format: json, text, table")
      .setChoices({"json", "text", "table"});
  root->persistentFlags().addString(&options.account, "account", "", "",
                                    "Target account by username or ID (defaults to active account)");

  const commands::Globals g{options.output, options.account, settings};
  root->addCommand(commands::NewVersionCmd(g));
  root->addCommand(commands::NewAuthCmd(g));
  root->addCommand(commands::NewAccountsCmd(g));
  root->addCommand(commands::NewMailCmd(g));
  root->addCommand(commands::NewFoldersCmd(g));
  root->addCommand(commands::NewCalendarCmd(g));
  root->addCommand(commands::NewContactsCmd(g));
  root->addCommand(commands::NewTasksCmd(g));
  root->addCommand(commands::NewConfigCmd(g));
  root->addCommand(commands::NewAliasCmd(g));
  // This group gets only the settings, not the globals bound to --output and --account.
  root->addCommand(newMcpCmd(settings));
  root->addCommand(commands::NewSchemaCmd(g));
  registerCompletions(*root, settings);
  return root;
}

}  // namespace velmora::cli
