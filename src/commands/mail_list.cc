#include "commands/mail.h"

namespace velmora::commands {
namespace {

struct ListOptions {
  std::string folder;
  std::string search;
  bool unread = false;
  std::string from;
  std::string since;
  std::string until;
  Listing listing;
};

void declareListFlags(cmdline::FlagSet& flags, ListOptions& o) {
  flags.addString(&o.folder, "folder", "", "", "Folder ID or well-known name (e.g. inbox, sentitems, drafts)");
  flags.addString(&o.search, "search", "", "", "Full-text search term (cannot combine with filter flags)");
  flags.addBool(&o.unread, "unread", "", false, "Only unread messages");
  flags.addString(&o.from, "from", "", "", "Only messages from this sender address");
  flags.addString(&o.since, "since", "", "", "Only messages received on/after this RFC3339 time");
  flags.addString(&o.until, "until", "", "", "Only messages received before this RFC3339 time");
  addListingFlags(flags, o.listing);
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailListCmd(const Globals& g) {
  return listLeaf<graph::Message, ListOptions>(
      g,
      {.use = "list",
       .shortHelp = "List messages",
       .example = "  velmora mail list --top 10\n"
                  "  velmora mail list --folder inbox\n"
                  "  velmora mail list --search \"invoice\""},
      {"message", &ListOptions::listing}, declareListFlags,
      [](const graph::Client& client, const ListOptions& o, const Run&,
         const graph::PageConsumer<graph::Message>& pages) {
        const graph::MessageFilter filter{o.unread, o.from, o.since, o.until};
        client.ListMessages(o.folder, o.search, o.listing.limit(), filter, pages);
      });
}

}  // namespace velmora::commands
