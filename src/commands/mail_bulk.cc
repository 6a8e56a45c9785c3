/*
 * Applies one action (move, categorize, delete or read) to the messages that the shared query
 * flags select. All four commands use the same options struct and the same runBulk, with the
 * action's name deciding the extra flags and the kind of change. runBulk lists the IDs, returns
 * early for a dry run or an empty match, builds one set of requests, sends them in batches and
 * counts the answers.
 */
#include <functional>
#include <variant>

#include "commands/categories.h"
#include "commands/mail.h"
#include "commands/results.h"
#include "graph/mail.h"

namespace velmora::commands {
namespace {

// One struct serves all four actions. A field whose flag the action does not declare keeps its
// default, which is why runBulk can read the fields without checking the action first.
struct BulkOptions {
  MessageQuery query;
  std::int64_t limit = 100;
  bool dryRun = false;
  std::string to;                   // move
  bool markUnread = false;          // read
  std::vector<std::string> add;     // categorize
  std::vector<std::string> remove;  // categorize
};

constexpr const char* kBulkLong =
    "Resolve messages with the same filters as 'mail list' (--unread, --from,\n"
    "--since, --until, --search, --folder), then move, categorize, delete, or mark\n"
    "them read in bulk via Graph $batch. Use --dry-run first to preview matched IDs.";

// delete matches none of the branches below and so has only the query flags, --limit and
// --dry-run.
void declareBulkFlags(const std::string& action, cmdline::FlagSet& flags, BulkOptions& o) {
  addMessageQueryFlags(flags, o.query, "Folder ID or well-known name");
  flags.addInt(&o.limit, "limit", "", 100, "Maximum number of messages to act on (0 = all)");
  flags.addBool(&o.dryRun, "dry-run", "", false, "Print matched IDs without mutating anything");
  if (action == "move") {
    flags.addString(&o.to, "to", "", "", "Destination folder ID or well-known name (required)").markRequired();
  } else if (action == "read") {
    flags.addBool(&o.markUnread, "mark-unread", "", false, "Mark messages unread instead of read");
  } else if (action == "categorize") {
    flags.addStringList(&o.add, "add", "", {}, "Category to add (repeatable)");
    flags.addStringList(&o.remove, "remove", "", {}, "Category to remove (repeatable)");
  }
}

std::variant<bulkPreview, bulkNothingMatched, bulkOutcome> runBulk(const std::string& action,
                                                                   const graph::Client& client, const BulkOptions& o,
                                                                   const Run& run, output::Progress& progress) {
  // The same listing as ListMessages, of which only the IDs are kept.
  const std::vector<std::string> ids = graph::Mail(client).ListMessageIDs(o.query.folder, o.query.search, o.limit, o.query.filter,
                                                             countingTally(progress, "matching: ", "message"));

  const auto count = static_cast<std::int64_t>(ids.size());
  const std::string matched = std::to_string(count) + " matched, ";
  // Tested before the empty case, so a dry run that matches nothing still gives a preview, with a
  // count of 0. Both returns come before any request is built.
  if (o.dryRun) return bulkPreview{action, true, ids, count};
  if (ids.empty()) return bulkNothingMatched{action, 0};

  // Both callbacks stay empty when progress is not shown. When set, they hold references to locals
  // of this function, so they must not be kept beyond it. With 40 matches the line reads "40
  // matched, 10/40 fetched", later "40 matched, 1/2 batches sent".
  std::function<void(std::size_t)> onRead;
  graph::BatchTally onBatch;
  if (progress.active()) {
    onRead = [&](std::size_t read) { progress.show(matched + std::to_string(read) + "/" + std::to_string(count) + " fetched"); };
    onBatch = [&](std::size_t answered, std::size_t chunks) {
      progress.show(matched + std::to_string(answered) + "/" + std::to_string(chunks) + " batches sent");
    };
  }
  // The third value is the wanted read state, hence the negation: --mark-unread gives false.
  graph::BulkChange change{action, o.to, !o.markUnread, {}};
  if (action == "categorize") {
    // A function rather than a fixed list, because the new categories depend on those each message
    // already has.
    change.Categories = [&o](const std::vector<std::string>& current) {
      return applyCategories(current, o.add, o.remove);
    };
  }
  // Every request is built before the first batch goes out, so an error thrown here ends the run
  // with nothing sent.
  const auto requests = graph::Mail(client).BulkRequests(ids, change, onRead);
  // From a shell, signals do not stop this: like any ordinary command, every batch is sent and the
  // counts printed. On an agent's behalf, a cancelled run sends no further batch and says how many it left.
  std::int64_t notSent = 0;
  // Returning true ends the sending. sent is subtracted from the number of requests, so it counts
  // requests, not batches: stopping after 40 of 100 leaves notSent at 60.
  const auto responses = client.BatchExecute<graph::BatchOutcome>(requests, onBatch, [&](std::size_t sent) {
    if (!run.stopping()) return false;
    notSent = static_cast<std::int64_t>(requests.size() - sent);
    return true;
  });
  std::int64_t succeeded = 0;
  std::int64_t failed = 0;
  for (const auto& response : responses) {
    // Each answer is judged by its own status, as one batch can hold both successes and failures:
    // 200, 204 and 404 give two succeeded and one failed.
    if (response.Status >= 200 && response.Status <= 299) {
      ++succeeded;
    } else {
      ++failed;
    }
  }
  // The values are positional and the four counts share a type, so a wrong order would compile and
  // misreport the run.
  return bulkOutcome{action, failed, count, notSent, succeeded};
}

// Both lambdas capture action by value because they can run after this function has returned, when
// the string behind the reference is gone: the caller's loop passes a temporary.
std::unique_ptr<cmdline::Command> newMailBulkActionCmd(const Globals& g, const std::string& action) {
  return graphLeaf<BulkOptions>(
      g, {.use = action, .shortHelp = "Bulk " + action + " messages matching filters"},
      [action](cmdline::FlagSet& flags, BulkOptions& o) { declareBulkFlags(action, flags, o); },
      [action](const graph::Client& client, const BulkOptions& o, const Run& run) {
        output::Progress progress = run.progress();
        return runBulk(action, client, o, run, progress);
      });
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailBulkCmd(const Globals& g) {
  auto cmd = group("bulk", "Apply an action to all messages matching list filters");
  cmd->setLongHelp(kBulkLong);
  // These names are compared as text in declareBulkFlags and runBulk and also become the command
  // names, so a renamed action must be changed in all those places.
  for (const char* action : {"move", "categorize", "delete", "read"}) cmd->addCommand(newMailBulkActionCmd(g, action));
  return cmd;
}

}  // namespace velmora::commands
