#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>

#include "commands/client.h"
#include "commands/mail.h"
#include "output/print.h"

namespace velmora::commands {
namespace {

struct ListOptions {
  std::string folder;
  std::string search;
  bool unread = false;
  std::string from;
  std::string since;
  std::string until;
  std::int64_t top = 25;
  bool all = false;
};

void runList(cmdline::Command& cmd, const ListOptions& o, const std::string& output, const std::string& account) {
  const graph::Client client = getClientForAccount(account);
  const int limit = o.all ? 0 : static_cast<int>(std::clamp<std::int64_t>(o.top, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
  const graph::MessageFilter filter{o.unread, o.from, o.since, o.until};
  const json::List<graph::Message> messages = client.ListMessages(o.folder, o.search, limit, filter);
  output::Print(cmd.out(), messages, output);
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailListCmd(const std::string& output, const std::string& account) {
  auto cmd = std::make_unique<cmdline::Command>("list");
  cmd->setShortHelp("List messages");
  cmd->setExample(
      "  velmora mail list --top 10\n"
      "  velmora mail list --folder inbox\n"
      "  velmora mail list --search \"invoice\"");
  // The flags write into options that the handler owns for the command's lifetime.
  auto options = std::make_shared<ListOptions>();
  auto& flags = cmd->flags();
  flags.addString(&options->folder, "folder", "", "", "Folder ID or well-known name (e.g. inbox, sentitems, drafts)");
  flags.addString(&options->search, "search", "", "", "Full-text search term (cannot combine with filter flags)");
  flags.addBool(&options->unread, "unread", "", false, "Only unread messages");
  flags.addString(&options->from, "from", "", "", "Only messages from this sender address");
  flags.addString(&options->since, "since", "", "", "Only messages received on/after this RFC3339 time");
  flags.addString(&options->until, "until", "", "", "Only messages received before this RFC3339 time");
  flags.addInt(&options->top, "top", "", 25, "Maximum number of items to return (use --all for everything)");
  flags.addBool(&options->all, "all", "", false, "Return all items (overrides --top)");
  cmd->setHandler([options, &output, &account](cmdline::Command& c, const std::vector<std::string>&) {
    runList(c, *options, output, account);
  });
  return cmd;
}

}  // namespace velmora::commands
