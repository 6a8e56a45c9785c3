#pragma once
// A tree of commands: each names itself, declares flags, and runs a handler with
// the positional arguments of one command line.

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/flags.h"
#include "support/cancel.h"

namespace velmora::json {
class Value;
class SchemaSet;
// How something describes what it prints (json/schema.h).
using Describe = Value (*)(SchemaSet& set);
}  // namespace velmora::json

namespace velmora::cmdline {

// Does the command's work; throws support::Error on failure.
using Handler = std::function<void(Command&, const std::vector<std::string>& args)>;

// One command of the tree: its help texts, flags, handler and sub-commands.
class Command {
 public:
  // use: the name, then what help shows after it ("get <id>").
  explicit Command(std::string use);
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // The use line as given.
  const std::string& use() const { return use_; }
  // The first word of use.
  std::string name() const;
  // Other names the command answers to.
  const std::vector<std::string>& aliases() const { return aliases_; }
  void setAliases(std::vector<std::string> aliases) { aliases_ = std::move(aliases); }
  // One line for command lists.
  const std::string& shortHelp() const { return shortHelp_; }
  void setShortHelp(std::string text) { shortHelp_ = std::move(text); }
  // The description on the command's help page; the short help stands in when empty.
  const std::string& longHelp() const { return longHelp_; }
  void setLongHelp(std::string text) { longHelp_ = std::move(text); }
  // Shown verbatim under "Examples:".
  const std::string& example() const { return example_; }
  void setExample(std::string text) { example_ = std::move(text); }
  // A hidden command runs but is left out of help, suggestions and completion.
  bool hidden() const { return hidden_; }
  void setHidden(bool hidden) { hidden_ = hidden; }

  // Without a handler the command only prints its help.
  void setHandler(Handler handler) { handler_ = std::move(handler); }
  // True when the command has a handler.
  bool runnable() const { return static_cast<bool>(handler_); }
  // Makes a run with other than n positional arguments fail with "accepts %d arg(s), received %d".
  void setExactArgs(int n) { exactArgs_ = n; }
  // The exact number of positional arguments, when the command has that rule.
  std::optional<int> exactArgs() const { return exactArgs_; }
  // What the handler prints on standard output in the JSON form, as a schema;
  // nullptr when the command declares nothing it prints.
  json::Describe output() const { return output_; }
  void setOutput(json::Describe describe) { output_ = describe; }
  // Completes positional arguments (after any sub-command names).
  void setArgsCompletion(CompletionFunc completion) { argsCompletion_ = std::move(completion); }
  const CompletionFunc& argsCompletion() const { return argsCompletion_; }

  // Adopts command as the last sub-command and returns it.
  Command& addCommand(std::unique_ptr<Command> command);
  // Sub-commands in the order they were added.
  std::vector<Command*> commands() const;
  // The direct sub-command with this name or alias, or nullptr.
  Command* findCommand(std::string_view nameOrAlias) const;
  // The command this one was added to, or nullptr at the root.
  Command* parent() const { return parent_; }
  // The top of the tree.
  Command& root();
  // The names from the root down to this command, joined by blanks.
  std::string commandPath() const;

  // Flags of this command only.
  FlagSet& flags() { return flags_; }
  const FlagSet& flags() const { return flags_; }
  // Flags of this command and every command below it.
  FlagSet& persistentFlags() { return persistentFlags_; }
  const FlagSet& persistentFlags() const { return persistentFlags_; }
  // The flag this command declares (local or persistent) with this name, or nullptr.
  Flag* ownFlag(std::string_view name) const;
  // Persistent flags of the ancestors, nearest first, without names this command declares.
  std::vector<Flag*> inheritedFlags() const;
  // Own flags in declaration order (local, then persistent), then inherited ones.
  std::vector<Flag*> visibleFlags() const;
  // The flag of this name valid on this command, own or inherited, or nullptr.
  Flag* lookupFlag(std::string_view name) const;
  // The value of the string flag of this name valid on this command; throws Error when
  // there is none.
  const std::string& flagString(std::string_view name) const;
  // Installs completion for the value of this command's own flag; throws Error when it
  // has none of that name. A persistent flag's completion applies below it too.
  void registerFlagCompletion(std::string_view flagName, CompletionFunc completion);

  // Help and normal output: the nearest stream set on this command or an ancestor,
  // else standard output.
  std::ostream& out() const;
  void setOut(std::ostream& out) { out_ = &out; }
  // The input a handler reads (a body from standard input): the nearest stream set
  // on this command or an ancestor, else standard input.
  std::istream& in() const;
  void setIn(std::istream& in) { in_ = &in; }

  // Diagnostic output (the framework prints no errors itself), else standard error.
  std::ostream& err() const;
  void setErr(std::ostream& err) { err_ = &err; }

  // The context of the running command line; throws Error outside execute().
  support::Context& context() const;

  // Runs one command line (the words after the program name) from the root under
  // context; throws Error for an unknown command, a flag problem, a wrong argument
  // count, missing required flags, or the handler's failure.
  void execute(const std::vector<std::string>& words, support::Context& context);

  // The command a line names, and the words left for it (flags included).
  struct Found {
    Command* command;
    std::vector<std::string> words;
  };
  // Walks the sub-command words of words from this command; at the root a first word
  // that names no command throws Error "unknown command %q for %q" with suggestions.
  Found find(const std::vector<std::string>& words);

  // Writes the help text to out().
  void printHelp() const;

 private:
  void run(const std::vector<std::string>& words);
  void checkRequiredFlags() const;
  void installBuiltins();

  std::string use_;
  std::vector<std::string> aliases_;
  std::string shortHelp_;
  std::string longHelp_;
  std::string example_;
  bool hidden_ = false;
  Handler handler_;
  std::optional<int> exactArgs_;
  json::Describe output_ = nullptr;
  CompletionFunc argsCompletion_;
  FlagSet flags_;
  FlagSet persistentFlags_;
  bool helpRequested_ = false;
  Command* parent_ = nullptr;
  std::vector<std::unique_ptr<Command>> commands_;
  std::ostream* out_ = nullptr;
  std::ostream* err_ = nullptr;
  std::istream* in_ = nullptr;
  support::Context* context_ = nullptr;
};

// The framework's error for a word that names no sub-command of command:
// "unknown command %q for %q", then close names as suggestions.
support::Error unknownCommand(const Command& command, const std::string& word);

}  // namespace velmora::cmdline
