#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "commands/mail.h"
#include "graph/mail.h"
#include "json/fields.h"
#include "json/writer.h"
#include "support/blocks.h"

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

// The json form of a synchronisation, built as its pages arrive: each changed
// message is written out of its page's text at once and only the bytes are
// kept, with the removed IDs; write gives exactly the bytes that printing the
// result map would.
class JsonDelta {
 public:
  void add(const json::Items<graph::deltaMessage>& items) {
    page_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (graph::removedMessageID(items, i, id_)) {
        removed_.push_back(std::move(id_));
      } else {
        page_ += messages_ == 0 ? '[' : ',';
        items.appendJson(i, page_);
        ++messages_;
      }
    }
    kept_.append(page_);
  }

  void write(std::ostream& os, const std::string& token) const {
    std::string head = R"({"delta_token":)";
    json::Writer(head).write(token);
    head += R"(,"messages":)";
    std::string tail = messages_ == 0 ? "null" : "]";
    tail += R"(,"removed":)";
    json::Writer(tail).write(removed_);
    tail += "}\n";
    os << head;
    kept_.writeTo(os);
    os << tail;
    os.flush();
  }

 private:
  std::size_t messages_ = 0;
  std::string page_;  // the page being written; its room is reused
  std::string id_;
  json::List<std::string> removed_;
  support::Blocks kept_;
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
  return customLeaf<DeltaOptions, deltaOutput>(
      g,
      {.use = "delta",
       .shortHelp = "Fetch changed messages since a delta token (incremental sync)",
       .example = "  velmora mail delta --folder inbox\n"
                  "  velmora mail delta --folder inbox --token \"<deltaLink>\""},
      [](cmdline::FlagSet& flags, DeltaOptions& o) {
        declareFolderFlag(flags, o.folder);
        flags.addString(&o.token, "token", "", "", "deltaLink from a previous run (omit to start a new sync)");
      },
      [](const Run& run, const DeltaOptions& o) {
        const graph::Client client = run.client();
        run.checkRules();
        const graph::Mail mail(client);
        const std::string& form = run.globals().output;
        if (form == "text" || form == "table") {
          deltaOutput result;
          {
            // A first synchronisation reads the whole folder; one from a token is usually short.
            output::Progress progress = o.token.empty() ? run.progress() : output::Progress();
            graph::DeltaChanges changes =
                mail.DeltaMessages(o.folder, o.token, countingTally(progress, "synchronising: ", "message"));
            result = deltaOutput{std::move(changes.Token), std::move(changes.Messages), std::move(changes.Removed)};
          }
          run.print(result);
          return;
        }
        JsonDelta result;
        std::string token;
        {
          output::Progress progress = o.token.empty() ? run.progress() : output::Progress();
          const graph::PageTally tally = countingTally(progress, "synchronising: ", "message");
          token = mail.WalkDeltaMessages(o.folder, o.token, [&result, &tally](const json::Items<graph::deltaMessage>& items) {
            result.add(items);
            if (tally) tally(items.size());
          });
        }
        result.write(run.out(), token);
      });
}

}  // namespace velmora::commands
