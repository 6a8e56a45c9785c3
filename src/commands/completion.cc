/*
 * Gathers completion candidates for two flags, one set from the stored configuration and one from
 * Graph, and turns a std::exception into a shorter list instead of an error. Both functions fill a
 * vector inside a try block, cut it back in the catch block to what does not depend on the failed
 * source, and return it with the same directive.
 */
#include "commands/completion.h"

#include <exception>

#include "commands/client.h"
#include "config/config.h"
#include "graph/mail.h"
#include "support/deadline.h"
#include "support/error.h"

namespace velmora::commands {
namespace {

// Completion keeps the order it gives: stored order, the well-known names first.
constexpr int kDirective = cmdline::Directive::kNoFileComp | cmdline::Directive::kKeepOrder;

// The tab parts the ID from its description; a folder without a display name gives the bare ID,
// with no trailing tab.
std::string candidate(const graph::MailFolder& folder) {
  return folder.DisplayName.empty() ? folder.ID : folder.ID + "\t" + folder.DisplayName;
}

// The shell waits while we work: a throttled listing is given up, never waited out.
void refuseToWait(std::chrono::seconds) { throw support::Error("throttled while completing"); }

}  // namespace

cmdline::CompletionResult AccountCompletion(const Settings& settings, cmdline::Command&,
                                            const std::vector<std::string>&, const std::string&) {
  std::vector<std::string> names;
  try {
    const config::Config config = config::Load(settings.configPath);
    for (const config::Account& account : config.Accounts) names.push_back(account.Username);
  } catch (const std::exception&) {
    // Leaves either the whole list or none of it.
    names.clear();
  }
  return {names, kDirective};
}

cmdline::CompletionResult FolderCompletion(const Settings& settings, cmdline::Command& command,
                                           const std::vector<std::string>&, const std::string&) {
  std::vector<std::string> candidates(kWellKnownFolders.begin(), kWellKnownFolders.end());
  try {
    const std::string account = command.flagString("account");
    graph::Client client = getClientForAccount(settings, account, support::Deadline::after(kFolderCompletionBudget));
    // Must come before ListFolders: the exception thrown in place of a wait ends the listing and
    // lands in the catch below.
    client.setSleeper(refuseToWait);
    for (const graph::MailFolder& folder : graph::Mail(client).ListFolders()) candidates.push_back(candidate(folder));
  } catch (const std::exception&) {
    // The fixed names went in first, so cutting back to their count, 6, drops just the folders
    // appended so far.
    candidates.resize(kWellKnownFolders.size());
  }
  return {candidates, kDirective};
}

}  // namespace velmora::commands
