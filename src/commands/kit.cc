/*
 * Holds the parts of the command kit that need no template: the client and output file of a run,
 * the group builder, the progress tally and the shared flag groups. The flag functions bind each
 * flag to a field of the caller's options struct, which therefore has to live as long as the
 * command; the handler reads those fields after parsing.
 */
#include "commands/kit.h"

#include <iostream>

#include "commands/client.h"

namespace velmora::commands {

// Resolves the account and token anew on each call and sets no deadline, so a body should keep
// using the client it was given.
graph::Client Run::client() const { return getClientForAccount(globals_.settings, globals_.account); }

// Without a value, a listing is written through out() when the walk has ended.
std::optional<support::OutputFile> Run::outputFile() const {
  // Only the process's standard output is open on that descriptor.
  if (globals_.settings.outputFile < 0 || &out() != &std::cout) return std::nullopt;
  // Bytes still buffered belong before the place the file is taken on at.
  out().flush();
  return support::OutputFile::of(globals_.settings.outputFile);
}

std::unique_ptr<cmdline::Command> group(const std::string& use, const std::string& shortHelp,
                                        std::vector<std::string> aliases) {
  auto command = std::make_unique<cmdline::Command>(use);
  command->setShortHelp(shortHelp);
  if (!aliases.empty()) command->setAliases(std::move(aliases));
  return command;
}

// The lambda is mutable because its count grows from page to page: pages of 100, 100 and 50 items
// end at 3 pages and 250 items. It holds progress by reference. The empty tally for a silent
// progress is tested by the caller before use.
graph::PageTally countingTally(output::Progress& progress, std::string prefix, std::string itemWord) {
  if (!progress.active()) return {};
  return [&progress, prefix = std::move(prefix), word = std::move(itemWord),
          count = output::PageCount()](std::size_t items) mutable {
    count.add(items);
    progress.show(prefix + count.describe(word));
  };
}

// The defaults repeat the initializers of Listing; change both together.
void addListingFlags(cmdline::FlagSet& flags, Listing& listing, const ListingHelp& help) {
  flags.addInt(&listing.top, "top", "", 25, help.top);
  flags.addBool(&listing.all, "all", "", false, help.all);
}

void addBodyFlags(cmdline::FlagSet& flags, BodyFlags& body, const BodyHelp& help) {
  flags.addString(&body.body, "body", "", "", help.body);
  flags.addString(&body.bodyFile, "body-file", "", "", help.bodyFile);
  flags.addBool(&body.bodyStdin, "body-stdin", "", false, help.bodyStdin);
  flags.addBool(&body.editor, "editor", "", false, help.editor);
  // Without this flag, contentType keeps its initial "text".
  if (help.contentType != nullptr) addContentTypeFlag(flags, body.contentType, help.contentType);
}

cmdline::Flag& addContentTypeFlag(cmdline::FlagSet& flags, std::string& contentType, const char* help) {
  return flags.addString(&contentType, "content-type", "", "text", help).setChoices({"text", "html"});
}

std::string graphContentType(const std::string& flagValue) { return flagValue == "html" ? "HTML" : "Text"; }

void addRecipientFlags(cmdline::FlagSet& flags, Recipients& recipients, const RecipientHelp& help) {
  cmdline::Flag& to = flags.addStringList(&recipients.to, "to", "", {}, help.to);
  // The framework enforces this mark itself; it is not one of the rules that Run::checkRules
  // checks.
  if (help.toRequired) to.markRequired();
  if (help.cc != nullptr) flags.addStringList(&recipients.cc, "cc", "", {}, help.cc);
  if (help.bcc != nullptr) flags.addStringList(&recipients.bcc, "bcc", "", {}, help.bcc);
}

void addTimeWindowFlags(cmdline::FlagSet& flags, TimeWindow& window, const TimeWindowHelp& help) {
  flags.addString(&window.start, "start", "", "", help.start);
  flags.addString(&window.end, "end", "", "", help.end);
  // Without help text the flag is not declared and timeZone stays empty; zoneDefault is not
  // applied.
  if (help.timeZone != nullptr) flags.addString(&window.timeZone, "time-zone", "", help.zoneDefault, help.timeZone);
  // Rules are checked in the order declared, so one the leaf declares before calling this function
  // fails first. requiredMessage is used for kRequired alone.
  switch (help.bounds) {
    case WindowBounds::kTogether:
      flags.pair({"start", "end"});
      break;
    case WindowBounds::kRequired:
      flags.require({"start", "end"}, help.requiredMessage);
      break;
    case WindowBounds::kIndependent:
      break;
  }
}

}  // namespace velmora::commands
