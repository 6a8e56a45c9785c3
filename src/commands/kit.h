#pragma once
// The command kit: the one way a command is built. A leaf is declared with its
// use, help texts, example and argument rule, a function that declares its flags
// into an options struct, and a run function:
//
//   struct GetOptions {};
//   return graphLeaf<GetOptions>(g, {.use = "get <message-id>", .shortHelp = "Get a single message by ID",
//                                    .exactArgs = 1},
//                                noFlags<GetOptions>,
//                                [](const graph::Client& client, const GetOptions&, const Run& run) {
//                                  return graph::Mail(client).GetMessage(run.arg(0));
//                                });
//
// Flags that several commands share come from the flag groups below (listing,
// body, recipients, message query, time window); a rule over the values is
// declared beside the flags, and its message is the one the command fails with:
//
//   flags.addString(&o.subject, "subject", "", "", "Event subject (required)");
//   flags.require({"subject"}, "--subject is required");
//   addTimeWindowFlags(flags, o.window, {.start = ..., .end = ..., .bounds = WindowBounds::kRequired});
//
// graphLeaf fixes the common order: client, then the flag rules the leaf declared
// (cmdline::FlagRule, checked in declaration order), then the run function
// (Graph calls), then one Print of what it returns to the command's own output.
// localLeaf is the same without a client (configuration, accounts, aliases,
// sign-in), and listLeaf collects a listing's pages as they arrive. A command
// whose order differs (several prints) is built with customLeaf and does those
// steps itself through Run.

#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "cmdline/command.h"
#include "commands/settings.h"
#include "graph/client.h"
#include "json/schema.h"
#include "output/collector.h"
#include "output/print.h"
#include "output/progress.h"
#include "support/output_file.h"

namespace velmora::commands {

// The root's global flag values (read only while a handler runs) and the process settings.
struct Globals {
  const std::string& output;   // --output
  const std::string& account;  // --account
  const Settings& settings;
};

// What help and the framework know of a leaf.
struct Leaf {
  std::string use;
  std::string shortHelp;
  std::string longHelp = {};
  std::string example = {};
  std::optional<int> exactArgs = {};  // refuse any other count of positional arguments
  std::vector<std::string> aliases = {};
  // What the leaf prints, when the type it prints is a generic value that does
  // not say it (a map built from a declaration at run time).
  json::Describe output = nullptr;
  // The run function gathers inputs first (a body, files to attach) and calls
  // Run::checkRules itself once they are read; otherwise the kit checks the
  // rules before the run function.
  bool inputsBeforeRules = false;
};

// One run of a leaf: its arguments, streams, globals and the way to its client.
class Run {
 public:
  Run(cmdline::Command& command, const Globals& globals, const std::vector<std::string>& args)
      : command_(command), globals_(globals), args_(args) {}

  const std::vector<std::string>& args() const { return args_; }
  const std::string& arg(std::size_t i) const { return args_.at(i); }
  const Globals& globals() const { return globals_; }
  const Settings& settings() const { return globals_.settings; }
  cmdline::Command& command() const { return command_; }
  std::ostream& out() const { return command_.out(); }
  std::istream& in() const { return command_.in(); }
  support::Context& context() const { return command_.context(); }

  // The Graph client of the --account account (see getClientForAccount).
  graph::Client client() const;

  // Checks the command's declared flag rules (cmdline::FlagSet::checkRules).
  void checkRules() const { command_.flags().checkRules(); }

  // The progress reporter of this run's long work: it writes to the command's
  // error stream when the settings say standard error is a terminal, else nothing.
  output::Progress progress() const {
    if (globals_.settings.progressSink) return output::Progress(globals_.settings.progressSink);
    return globals_.settings.progressTerminal ? output::Progress(&command_.err()) : output::Progress();
  }

  // True when the run was asked to stop and its long work should end at its
  // next safe point: only for commands run on an agent's behalf (see
  // Settings::progressSink); a command run from a shell finishes what it began.
  bool stopping() const { return globals_.settings.progressSink && context().cancelled(); }

  // The command's output as a regular file to write to as it goes, when it is
  // standard output open on one (Settings::outputFile); what it holds so far is
  // flushed first.
  std::optional<support::OutputFile> outputFile() const;

  // Writes value to the command's output in the --output form, flushed.
  template <class T>
  void print(const T& value) const {
    output::Print(out(), value, globals_.output);
  }
  // A result of several shapes prints as the one it holds.
  template <class... T>
  void print(const std::variant<T...>& value) const {
    std::visit([this](const auto& held) { print(held); }, value);
  }

 private:
  cmdline::Command& command_;
  const Globals& globals_;
  const std::vector<std::string>& args_;
};

// For leaves without flags.
struct NoOptions {};
template <class Options>
void noFlags(cmdline::FlagSet&, Options&) {}

namespace detail {

// Printed is what the leaf prints in the JSON form: its schema is the leaf's
// output schema, unless the leaf says it. A generic value (an ad-hoc map)
// declares no shape, and the leaf then has no output schema, as when Printed is
// void.
template <class Options, class Printed, class Declare>
std::pair<std::unique_ptr<cmdline::Command>, std::shared_ptr<Options>> makeLeaf(const Leaf& leaf, Declare&& declare) {
  auto command = std::make_unique<cmdline::Command>(leaf.use);
  if (leaf.output != nullptr) {
    command->setOutput(leaf.output);
  } else if constexpr (json::Declared<Printed>) {
    command->setOutput(&json::describeAs<Printed>);
  }
  command->setShortHelp(leaf.shortHelp);
  if (!leaf.longHelp.empty()) command->setLongHelp(leaf.longHelp);
  if (!leaf.example.empty()) command->setExample(leaf.example);
  if (leaf.exactArgs) command->setExactArgs(*leaf.exactArgs);
  if (!leaf.aliases.empty()) command->setAliases(leaf.aliases);
  // The flags write into options that the handler owns for the command's lifetime.
  auto options = std::make_shared<Options>();
  declare(command->flags(), *options);
  return {std::move(command), std::move(options)};
}

}  // namespace detail

// A leaf in the common order: the client first, then body(client, options, run),
// whose result is printed once.
template <class Options, class Declare, class Body>
std::unique_ptr<cmdline::Command> graphLeaf(const Globals& g, const Leaf& leaf, Declare&& declare, Body body) {
  using Printed = std::remove_cvref_t<std::invoke_result_t<Body&, const graph::Client&, const Options&, const Run&>>;
  auto made = detail::makeLeaf<Options, Printed>(leaf, std::forward<Declare>(declare));
  made.first->setHandler([g, options = made.second, body, inputsFirst = leaf.inputsBeforeRules](
                              cmdline::Command& c, const std::vector<std::string>& args) {
    const Run run(c, g, args);
    const graph::Client client = run.client();
    if (!inputsFirst) run.checkRules();
    run.print(body(client, std::as_const(*options), run));
  });
  return std::move(made.first);
}

// A leaf without a Graph client: body(options, run) does the work, and what it
// returns is printed once.
template <class Options, class Declare, class Body>
std::unique_ptr<cmdline::Command> localLeaf(const Globals& g, const Leaf& leaf, Declare&& declare, Body body) {
  using Printed = std::remove_cvref_t<std::invoke_result_t<Body&, const Options&, const Run&>>;
  auto made = detail::makeLeaf<Options, Printed>(leaf, std::forward<Declare>(declare));
  made.first->setHandler([g, options = made.second, body](cmdline::Command& c, const std::vector<std::string>& args) {
    const Run run(c, g, args);
    run.checkRules();
    run.print(body(std::as_const(*options), run));
  });
  return std::move(made.first);
}

// A leaf that orders its own steps: body(run, options) obtains the client,
// checks the rules and prints through run when and as often as it needs.
// Printed names what one print writes (std::variant<A, B> when it differs from
// run to run).
template <class Options, class Printed = void, class Declare, class Body>
std::unique_ptr<cmdline::Command> customLeaf(const Globals& g, const Leaf& leaf, Declare&& declare, Body body) {
  auto made = detail::makeLeaf<Options, Printed>(leaf, std::forward<Declare>(declare));
  made.first->setHandler([g, options = made.second, body](cmdline::Command& c, const std::vector<std::string>& args) {
    const Run run(c, g, args);
    body(run, std::as_const(*options));
  });
  return std::move(made.first);
}

// --top and --all of the listings.
struct Listing {
  std::int64_t top = 25;
  bool all = false;

  // 0 (no limit) with --all, else --top unchanged, so 0 and negative values mean no limit too.
  std::int64_t limit() const { return all ? 0 : top; }
};

// A tally of a walk's pages that shows on progress prefix, then the pages and
// items so far ("3 pages, 250 messages so far", itemWord naming the items);
// empty when progress is silent. progress must outlive the walk.
graph::PageTally countingTally(output::Progress& progress, std::string prefix, std::string itemWord);

// How a listing shows its progress: while it walks every page (--all, or a
// --top of 0 or less), the pages and items so far, itemWord naming the items.
template <class Options>
struct ListingProgress {
  const char* itemWord;
  Listing Options::*listing;
};

namespace detail {

template <class Item, class Options, class Body>
std::unique_ptr<cmdline::Command> listing(const Globals& g, std::unique_ptr<cmdline::Command> command,
                                          std::shared_ptr<Options> options,
                                          std::optional<ListingProgress<Options>> shown, Body body) {
  command->setHandler([g, options, shown, body](cmdline::Command& c, const std::vector<std::string>& args) {
    const Run run(c, g, args);
    const graph::Client client = run.client();
    run.checkRules();
    output::Collector<Item> collected(g.output);
    // Standard output on a regular file takes the pages as they come.
    std::optional<support::OutputFile> file = run.outputFile();
    if (file) collected.writeAsItGoes(*file);
    try {
      {
        // Erased before anything is printed, on the error path too.
        output::Progress progress =
            shown && ((*options).*(shown->listing)).limit() <= 0 ? run.progress() : output::Progress();
        graph::PageTally tally = shown ? countingTally(progress, "", shown->itemWord) : graph::PageTally();
        body(client, std::as_const(*options), run,
             graph::PageConsumer<Item>([&collected, &tally](const json::Items<Item>& items) {
               collected.add(items);
               if (tally) tally(items.size());
             }));
      }
      collected.Print(run.out());
    } catch (...) {
      collected.takeBack();
      throw;
    }
  });
  return command;
}

}  // namespace detail

// A listing leaf: the client first, then body(client, options, run, pages) walks
// a Graph listing into pages (a graph::PageConsumer<Item>); the items are
// collected in the --output form as they arrive and printed once at the end,
// exactly as printing the whole list would. A failing walk prints nothing.
template <class Item, class Options, class Declare, class Body>
std::unique_ptr<cmdline::Command> listLeaf(const Globals& g, const Leaf& leaf, Declare&& declare, Body body) {
  auto made = detail::makeLeaf<Options, json::List<Item>>(leaf, std::forward<Declare>(declare));
  return detail::listing<Item, Options>(g, std::move(made.first), std::move(made.second), std::nullopt, body);
}

// The same, showing the walk's progress as shown says.
template <class Item, class Options, class Declare, class Body>
std::unique_ptr<cmdline::Command> listLeaf(const Globals& g, const Leaf& leaf, ListingProgress<Options> shown,
                                           Declare&& declare, Body body) {
  auto made = detail::makeLeaf<Options, json::List<Item>>(leaf, std::forward<Declare>(declare));
  return detail::listing<Item, Options>(g, std::move(made.first), std::move(made.second), shown, body);
}

// A group: a command without a handler that prints its help, holding sub-commands in order.
std::unique_ptr<cmdline::Command> group(const std::string& use, const std::string& shortHelp,
                                        std::vector<std::string> aliases = {});

struct ListingHelp {
  const char* top = "Maximum number of items to return (use --all for everything)";
  const char* all = "Return all items (overrides --top)";
};
// Declares --top (default 25) and then --all.
void addListingFlags(cmdline::FlagSet& flags, Listing& listing, const ListingHelp& help = {});

// The body sources of a composing command, and its content type when it has one.
struct BodyFlags {
  std::string body;
  std::string bodyFile;
  bool bodyStdin = false;
  bool editor = false;
  std::string contentType = "text";
};
struct BodyHelp {
  const char* body;
  const char* bodyFile;
  const char* bodyStdin;
  const char* editor;
  const char* contentType = nullptr;  // nullptr: the command has no --content-type
};
// Declares --body, --body-file, --body-stdin, --editor and, when help names it,
// --content-type (default "text"), in that order.
void addBodyFlags(cmdline::FlagSet& flags, BodyFlags& body, const BodyHelp& help);

// Declares --content-type (default "text", the choices text and html) with help.
cmdline::Flag& addContentTypeFlag(cmdline::FlagSet& flags, std::string& contentType,
                                  const char* help = "Body content type: text or html");

// Graph's body content type for a --content-type value: "HTML" for exactly
// "html", "Text" for anything else (upper-case HTML included).
std::string graphContentType(const std::string& flagValue);

// The repeatable address flags; each occurrence adds one address, never split at commas.
struct Recipients {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
};
struct RecipientHelp {
  const char* to;
  const char* cc = nullptr;   // nullptr: the command has no --cc
  const char* bcc = nullptr;  // nullptr: the command has no --bcc
  bool toRequired = false;    // the framework refuses a run without --to
};
// Declares --to, then --cc and --bcc when help names them.
void addRecipientFlags(cmdline::FlagSet& flags, Recipients& recipients, const RecipientHelp& help);

// A window of ISO 8601 local date-times and the time zone they are read in.
struct TimeWindow {
  std::string start;
  std::string end;
  std::string timeZone;
};
enum class WindowBounds {
  kTogether,     // the window applies only with both ends; a lone one is dropped
  kRequired,     // both ends must be given
  kIndependent,  // each end stands alone (an update of either)
};
struct TimeWindowHelp {
  const char* start;
  const char* end;
  const char* timeZone = nullptr;  // nullptr: the command has no --time-zone
  const char* zoneDefault = "UTC";
  WindowBounds bounds = WindowBounds::kTogether;
  const char* requiredMessage = "--start and --end are required";  // with kRequired
};
// Declares --start, --end and, when help names it, --time-zone, in that order,
// with the rule the bounds ask for.
void addTimeWindowFlags(cmdline::FlagSet& flags, TimeWindow& window, const TimeWindowHelp& help);

}  // namespace velmora::commands
