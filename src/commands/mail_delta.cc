#include <string>
#include <tuple>

#include "commands/mail.h"
#include "graph/mail.h"
#include "json/fields.h"

namespace velmora::commands {
namespace {

struct DeltaOptions {
  std::string folder;
  std::string token;
};

// The result map of `mail delta`. Its members differ in kind, so it is a record
// whose field names are its keys, declared in ascending order: it prints exactly
// as the map would in every form.
struct deltaOutput {
  std::string delta_token;
  json::List<graph::Message> messages;
  json::List<std::string> removed;
};

}  // namespace
}  // namespace velmora::commands

template <>
struct velmora::json::Record<velmora::commands::deltaOutput> {
  using D = velmora::commands::deltaOutput;
  static constexpr auto fields = std::make_tuple(field("delta_token", "delta_token", &D::delta_token),
                                                 field("messages", "messages", &D::messages),
                                                 field("removed", "removed", &D::removed));
};

namespace velmora::commands {

void declareFolderFlag(cmdline::FlagSet& flags, std::string& folder) {
  flags.addString(&folder, "folder", "", "", "Folder ID or well-known name (default: inbox)");
}

std::unique_ptr<cmdline::Command> newMailDeltaCmd(const Globals& g) {
  return graphLeaf<DeltaOptions>(
      g,
      {.use = "delta",
       .shortHelp = "Fetch changed messages since a delta token (incremental sync)",
       .example = "  velmora mail delta --folder inbox\n"
                  "  velmora mail delta --folder inbox --token \"<deltaLink>\""},
      [](cmdline::FlagSet& flags, DeltaOptions& o) {
        declareFolderFlag(flags, o.folder);
        flags.addString(&o.token, "token", "", "", "deltaLink from a previous run (omit to start a new sync)");
      },
      [](const graph::Client& client, const DeltaOptions& o, const Run& run) {
        // A first synchronisation reads the whole folder; one from a token is usually short.
        output::Progress progress = o.token.empty() ? run.progress() : output::Progress();
        graph::DeltaChanges changes =
            graph::Mail(client).DeltaMessages(o.folder, o.token, countingTally(progress, "synchronising: ", "message"));
        return deltaOutput{std::move(changes.Token), std::move(changes.Messages), std::move(changes.Removed)};
      });
}

}  // namespace velmora::commands
