/*
 * Builds the three commands that change a single message given by its ID. Each has an options
 * struct that its flag declarer binds and its handler reads, and each returns what the final
 * graph::Mail call returns. Move and read make one call, while categorize first fetches the
 * message because its new category list depends on the current one.
 */
#include "commands/categories.h"
#include "commands/mail.h"
#include "graph/mail.h"

namespace velmora::commands {
namespace {

struct MoveOptions {
  std::string to;
};

struct ReadOptions {
  bool unread = false;
};

// Both lists may be filled in the same run; they are then applied together and sent as one update.
struct CategorizeOptions {
  std::vector<std::string> add;
  std::vector<std::string> remove;
};

}  // namespace

std::unique_ptr<cmdline::Command> newMailMoveCmd(const Globals& g) {
  return graphLeaf<MoveOptions>(
      g, {.use = "move <message-id>", .shortHelp = "Move a message to another folder", .exactArgs = 1},
      [](cmdline::FlagSet& flags, MoveOptions& o) {
        flags.addString(&o.to, "to", "", "", "Destination folder ID or well-known name (required)").markRequired();
      },
      [](const graph::Client& client, const MoveOptions& o, const Run& run) {
        return graph::Mail(client).MoveMessage(run.arg(0), o.to);
      });
}

std::unique_ptr<cmdline::Command> newMailReadCmd(const Globals& g) {
  return graphLeaf<ReadOptions>(
      g,
      {.use = "read <message-id>", .shortHelp = "Mark a message as read (use --unread to mark unread)", .exactArgs = 1},
      [](cmdline::FlagSet& flags, ReadOptions& o) {
        flags.addBool(&o.unread, "unread", "", false, "Mark the message as unread instead of read");
      },
      [](const graph::Client& client, const ReadOptions& o, const Run& run) {
        // MarkRead takes the wanted read state, the opposite of the flag: without --unread it gets
        // true, with --unread it gets false.
        return graph::Mail(client).MarkRead(run.arg(0), !o.unread);
      });
}

std::unique_ptr<cmdline::Command> newMailCategorizeCmd(const Globals& g) {
  return graphLeaf<CategorizeOptions>(
      g, {.use = "categorize <message-id>", .shortHelp = "Add or remove categories on a message", .exactArgs = 1},
      [](cmdline::FlagSet& flags, CategorizeOptions& o) {
        // Each use of the flag adds an entry, so --add Red --add Blue gives a list of two.
        flags.addStringList(&o.add, "add", "", {}, "Category to add (repeatable)");
        flags.addStringList(&o.remove, "remove", "", {}, "Category to remove (repeatable, case-insensitive)");
      },
      [](const graph::Client& client, const CategorizeOptions& o, const Run& run) {
        // The update is sent only once the read has succeeded: a failed read changes nothing.
        const graph::Message current = graph::Mail(client).GetMessage(run.arg(0));
        // What is sent is the list worked out from current.Categories, not the two flag lists: a
        // category that neither flag names must be in it to stay on the message.
        return graph::Mail(client).SetCategories(run.arg(0), applyCategories(current.Categories, o.add, o.remove));
      });
}

}  // namespace velmora::commands
