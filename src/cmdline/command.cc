/*
 * Holds the command tree and takes one command line through it. A run starts at the root: built-in
 * commands and help flags are installed, a completion request is answered at once, and otherwise
 * the words are walked down to a command, which parses its flags, checks its arguments and calls
 * its handler. Parents own their children, while children point back up to find inherited flags,
 * streams and the context. Flag lookup goes from the command outwards, so the nearest declaration
 * of a name wins.
 */
#include "cmdline/command.h"

#include <algorithm>
#include <iostream>

#include "cmdline/builtins.h"
#include "support/quote.h"

namespace velmora::cmdline {
namespace {

using support::Error;

// The index of the first word that could name a sub-command: flag words are
// skipped, and so is the value word of a known non-bool flag; "--" ends the search.
std::optional<std::size_t> firstCommandWord(const std::vector<Flag*>& flags, const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--") return std::nullopt;
    if (word.empty() || word[0] != '-') return i;
    // The known flags decide what is a value: with a string flag --output, "--output text mail"
    // gives index 2, not 1. If the value is missing, the index passes the end and the loop stops.
    if (takesNextWord(flags, word)) ++i;
  }
  return std::nullopt;
}

}  // namespace

Error unknownCommand(const Command& command, const std::string& word) {
  std::string message = "unknown command " + support::quote(word) + " for " + support::quote(command.commandPath());
  const std::vector<std::string> suggestions = suggestCommands(command, word);
  if (!suggestions.empty()) {
    message += "\n\nDid you mean this?\n";
    for (const std::string& name : suggestions) message += "\t" + name + "\n";
  }
  return Error(message);
}

Command::Command(std::string use) : use_(std::move(use)) {}

// Without a blank, find returns npos and the whole use line is the name; "get <id>" gives "get".
std::string Command::name() const { return use_.substr(0, use_.find(' ')); }

// Commands live on the heap, so the returned reference and the children's parent pointers stay
// valid as the list grows.
Command& Command::addCommand(std::unique_ptr<Command> command) {
  command->parent_ = this;
  commands_.push_back(std::move(command));
  return *commands_.back();
}

std::vector<Command*> Command::commands() const {
  std::vector<Command*> list;
  list.reserve(commands_.size());
  for (const auto& command : commands_) list.push_back(command.get());
  return list;
}

// Names and aliases are tested command by command, so an earlier command's alias wins over a later
// command's name.
Command* Command::findCommand(std::string_view nameOrAlias) const {
  for (const auto& command : commands_) {
    if (command->name() == nameOrAlias) return command.get();
    for (const std::string& alias : command->aliases_) {
      if (alias == nameOrAlias) return command.get();
    }
  }
  return nullptr;
}

Command& Command::root() {
  Command* command = this;
  while (command->parent_ != nullptr) command = command->parent_;
  return *command;
}

std::string Command::commandPath() const { return parent_ == nullptr ? name() : parent_->commandPath() + " " + name(); }

Flag* Command::ownFlag(std::string_view name) const {
  if (Flag* flag = flags_.find(name)) return flag;
  return persistentFlags_.find(name);
}

std::vector<Flag*> Command::inheritedFlags() const {
  std::vector<Flag*> inherited;
  for (const Command* c = parent_; c != nullptr; c = c->parent_) {
    for (Flag* flag : c->persistentFlags_.all()) {
      // Ancestors are visited nearest first, so a name already collected hides the same name
      // further up.
      const bool shadowed = ownFlag(flag->name()) != nullptr ||
                            std::any_of(inherited.begin(), inherited.end(),
                                        [&](const Flag* seen) { return seen->name() == flag->name(); });
      if (!shadowed) inherited.push_back(flag);
    }
  }
  return inherited;
}

std::vector<Flag*> Command::visibleFlags() const {
  std::vector<Flag*> flags = flags_.all();
  for (Flag* flag : persistentFlags_.all()) flags.push_back(flag);
  for (Flag* flag : inheritedFlags()) flags.push_back(flag);
  return flags;
}

Flag* Command::lookupFlag(std::string_view name) const {
  for (Flag* flag : visibleFlags()) {
    if (flag->name() == name) return flag;
  }
  return nullptr;
}

const std::string& Command::flagString(std::string_view name) const {
  const Flag* flag = lookupFlag(name);
  if (flag == nullptr) throw Error("flag accessed but not defined: " + std::string(name));
  return flag->value<std::string>();
}

void Command::registerFlagCompletion(std::string_view flagName, CompletionFunc completion) {
  // Only a declared flag qualifies, not an inherited one. The completion is stored in the flag
  // object, which descendants share.
  Flag* flag = ownFlag(flagName);
  if (flag == nullptr) throw Error("flag " + std::string(flagName) + " does not exist on " + commandPath());
  flag->setCompletion(std::move(completion));
}

std::ostream& Command::out() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->out_ != nullptr) return *c->out_;
  }
  return std::cout;
}

std::istream& Command::in() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->in_ != nullptr) return *c->in_;
  }
  return std::cin;
}

std::ostream& Command::err() const {
  for (const Command* c = this; c != nullptr; c = c->parent_) {
    if (c->err_ != nullptr) return *c->err_;
  }
  return std::cerr;
}

support::Context& Command::context() const {
  const Command* top = this;
  while (top->parent_ != nullptr) top = top->parent_;
  // The context is kept on the root alone, so a command anywhere in the tree reaches it by
  // climbing.
  if (top->context_ == nullptr) throw Error("no context: the command is not running");
  return *top->context_;
}

void Command::execute(const std::vector<std::string>& words, support::Context& context) {
  Command& top = root();
  // Must come before find, or "help" and "completion" would not be known as commands.
  top.installBuiltins();
  // The context belongs to this run only; restore what was there even on failure.
  struct ContextScope {
    support::Context*& slot;
    // Saving the earlier pointer lets a nested execute on the same tree hand the outer run its
    // context back.
    support::Context* saved;
    ~ContextScope() { slot = saved; }
  } scope{top.context_, top.context_};
  top.context_ = &context;

  // Checked before find because this name is not a command in the tree; the words after it go on
  // unparsed.
  if (!words.empty() && words[0] == kCompleteCommand) {
    answerCompletion(top, std::vector<std::string>(words.begin() + 1, words.end()));
    return;
  }
  Found found = top.find(words);
  found.command->run(found.words);
}

Command::Found Command::find(const std::vector<std::string>& words) {
  Found found{this, words};
  for (;;) {
    // The flags are taken afresh at each level, since a deeper command may declare others whose
    // values must be skipped too.
    const std::optional<std::size_t> index = firstCommandWord(found.command->visibleFlags(), found.words);
    if (!index) break;
    const std::string& word = found.words[*index];
    Command* next = found.command->findCommand(word);
    if (next == nullptr) {
      const Command& at = *found.command;
      // Only a root that has sub-commands and no argument count rejects the word; elsewhere it
      // stays as a positional argument.
      if (at.parent_ == nullptr && !at.commands_.empty() && !at.exactArgs_) throw unknownCommand(at, word);
      break;
    }
    // Only the command's name is removed: "--output text mail x" becomes "--output text x", so
    // flags given early still reach the final parse. The reference word must not be used after
    // this.
    found.words.erase(found.words.begin() + static_cast<std::ptrdiff_t>(*index));
    found.command = next;
  }
  return found;
}

void Command::run(const std::vector<std::string>& words) {
  const std::vector<std::string> args = parseFlags(visibleFlags(), words);
  const Flag* help = lookupFlag("help");
  // Help is handled before the argument count and required flags, so it works on an incomplete
  // line. The type check comes first because a command may declare its own "help" flag that is not
  // a bool.
  if ((help != nullptr && help->isBool() && help->value<bool>()) || !handler_) {
    printHelp();
    return;
  }
  if (exactArgs_ && args.size() != static_cast<std::size_t>(*exactArgs_)) {
    throw Error("accepts " + std::to_string(*exactArgs_) + " arg(s), received " + std::to_string(args.size()));
  }
  checkRequiredFlags();
  handler_(*this, args);
}

void Command::checkRequiredFlags() const {
  std::string missing;
  for (const Flag* flag : visibleFlags()) {
    // A default value does not satisfy a required flag; it must have been set. The separator
    // closes and reopens the quotes, so a and b are reported as "a", "b".
    if (flag->required() && !flag->changed()) missing += (missing.empty() ? "" : "\", \"") + flag->name();
  }
  if (!missing.empty()) throw Error("required flag(s) \"" + missing + "\" not set");
}

// Runs on each execute; the lookups keep a second run from adding anything twice. The two commands
// are added before the recursion, so they get help flags as well.
void Command::installBuiltins() {
  if (parent_ == nullptr && !commands_.empty()) {
    if (findCommand("help") == nullptr) addCommand(newHelpCommand(name()));
    if (findCommand("completion") == nullptr) addCommand(newCompletionCommand(name()));
  }
  if (lookupFlag("help") == nullptr) {
    // The shorthand is given up when another visible flag already uses -h; --help is still added.
    const bool shorthandFree = flagForWord(visibleFlags(), "-h") == nullptr;
    flags_.addBool(&helpRequested_, "help", shorthandFree ? "h" : "", false, "help for " + name());
  }
  for (const auto& command : commands_) command->installBuiltins();
}

}  // namespace velmora::cmdline
