#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "commands/client.h"
#include "commands/mail.h"
#include "graph/mail.h"
#include "support/process.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

using Clock = std::chrono::steady_clock;

struct WatchOptions {
  std::string folder;
  std::chrono::nanoseconds interval{};
  std::string exec;
};

void declareWatchFlags(cmdline::FlagSet& flags, WatchOptions& o) {
  declareFolderFlag(flags, o.folder);
  flags.addDuration(&o.interval, "interval", "", std::chrono::seconds(30), "Polling interval (e.g. 30s, 1m)");
  flags.addString(&o.exec, "exec", "", "", "Command to run per batch; message IDs are passed on stdin");
}

// A periodic timer that fires every interval after its start and keeps at most
// one pending tick: work that outlasts an interval is followed by one tick at
// once, and the ticks missed meanwhile are dropped.
class Ticker {
 public:
  explicit Ticker(std::chrono::nanoseconds interval)
      : interval_(std::chrono::duration_cast<Clock::duration>(interval)) {
    const Clock::time_point now = Clock::now();
    next_ = later(now, now);
  }

  // Waits for the next tick; false when the context is cancelled first (a
  // cancellation already pending wins over a pending tick).
  bool wait(const support::Context& context) {
    for (;;) {
      if (context.cancelled()) return false;
      const Clock::time_point now = Clock::now();
      if (now >= next_) {
        next_ = later(next_, now);
        return true;
      }
      if (context.waitFor(std::chrono::ceil<std::chrono::milliseconds>(next_ - now))) return false;
    }
  }

 private:
  // The first of the ticks from + k * interval (k at least 1) later than now;
  // a tick too far away to be represented is never reached.
  Clock::time_point later(Clock::time_point from, Clock::time_point now) const {
    const auto steps = now > from ? (now - from) / interval_ + 1 : 1;
    if (steps > (Clock::time_point::max() - from) / interval_) return Clock::time_point::max();
    return from + steps * interval_;
  }

  Clock::duration interval_;
  Clock::time_point next_;
};

// Prints one message and fails when it could not be written.
void printMessage(const Run& run, const graph::Message& message) {
  errno = 0;
  run.print(message);
  if (!run.out()) {
    const int cause = errno;
    throw support::Error(std::string("writing output: ") + (cause != 0 ? std::strerror(cause) : "write failed"));
  }
}

void watch(const Run& run, const WatchOptions& o) {
  if (o.interval <= std::chrono::nanoseconds::zero()) {
    throw support::Error("invalid --interval " + support::quote(run.command().flags().find("interval")->text()) +
                         ": must be positive");
  }
  AccountClients clients(run.settings(), run.globals().account);
  graph::Client client = clients.current();
  const support::Context& context = run.context();

  // The baseline: only its token matters; what the folder holds now is never
  // reported. Its progress line is erased before the first poll.
  std::string token;
  {
    output::Progress progress = run.progress();
    // Each page is only counted: nothing of the folder's messages is kept.
    const graph::PageTally tally = countingTally(progress, "synchronising: ", "message");
    token = graph::Mail(client).WalkDeltaMessages(o.folder, "", [&tally](const json::Items<graph::deltaMessage>& items) {
      if (tally) tally(items.size());
    });
  }
  Ticker ticker(o.interval);
  while (ticker.wait(context)) {
    // An access token lives about an hour; a watch is meant to outlive many.
    client = clients.current();
    graph::DeltaChanges changes = graph::Mail(client).DeltaMessages(o.folder, token);
    token = std::move(changes.Token);
    if (changes.Messages.empty() && changes.Removed.empty()) continue;
    for (const graph::Message& message : changes.Messages) printMessage(run, message);
    if (!o.exec.empty()) runWatchHook(context, o.exec, changes.Messages, run.settings().childEnvironment);
  }
}

}  // namespace

void runWatchHook(const support::Context& context, const std::string& command,
                  const json::List<graph::Message>& messages, const support::Environment& environment) {
  std::string ids;
  // Each ID ends its own line, so that a hook reading lines sees the last one too.
  for (const graph::Message& message : messages) {
    ids += message.ID;
    ids += '\n';
  }
  support::ExitStatus status;
  try {
    status = support::spawnWithInput({"sh", "-c", command}, ids, context, environment);
  } catch (const support::Error& e) {
    throw support::Error("running --exec hook: ", e);
  }
  if (!status.success()) throw support::Error("running --exec hook: " + status.describe());
}

std::unique_ptr<cmdline::Command> newMailWatchCmd(const Globals& g) {
  return customLeaf<WatchOptions, graph::Message>(g,
                                  {.use = "watch",
                                   .shortHelp = "Poll a folder for new messages using delta sync (long-running)",
                                   .example = "  velmora mail watch --folder inbox --interval 30s\n"
                                              "  velmora mail watch --folder inbox --exec \"notify-send\""},
                                  declareWatchFlags, watch);
}

}  // namespace velmora::commands
