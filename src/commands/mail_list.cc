#include "commands/mail.h"
#include "graph/mail.h"

namespace velmora::commands {
namespace {

struct ListOptions {
  MessageQuery query;
  Listing listing;
};

void declareListFlags(cmdline::FlagSet& flags, ListOptions& o) {
  addMessageQueryFlags(flags, o.query, "Folder ID or well-known name (e.g. inbox, sentitems, drafts)");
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
        graph::Mail(client).ListMessages(o.query.folder, o.query.search, o.listing.limit(), o.query.filter, pages);
      });
}

}  // namespace velmora::commands
