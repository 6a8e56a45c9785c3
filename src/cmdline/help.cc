/*
 * Renders the help text of a command and builds the `help` sub-command. printHelp writes the
 * description and hands over to printUsage, which lays out usage, aliases, examples, sub-commands
 * and flags and leaves out the optional sections that have nothing to show. The `help` handler
 * looks its arguments up from the root and calls printHelp on the command it finds, so the layout
 * is decided in one place. Hidden commands are kept out of both the listing and the completion
 * candidates.
 */
#include <algorithm>
#include <ostream>

#include "cmdline/builtins.h"
#include "cmdline/command.h"
#include "support/quote.h"

namespace velmora::cmdline {
namespace {

// Callers add their own line breaks after the text, so trailing ones would pile up as blank lines.
// A text of nothing but blanks comes back empty.
std::string trimTrailing(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

std::string useLine(const Command& command) {
  std::string line =
      command.parent() == nullptr ? command.use() : command.parent()->commandPath() + " " + command.use();
  // Added even when the command declares no flags; a use text that already places "[flags]" itself
  // keeps its own position.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

// Sub-commands help lists: visible ones, sorted by name.
std::vector<const Command*> listedCommands(const Command& command) {
  std::vector<const Command*> listed;
  for (const Command* child : command.commands()) {
    if (!child->hidden()) listed.push_back(child);
  }
  std::sort(listed.begin(), listed.end(), [](const Command* a, const Command* b) { return a->name() < b->name(); });
  return listed;
}

// One line per flag, sorted by name, help texts aligned in one column.
std::string flagTable(std::vector<Flag*> flags) {
  // Sorts the by-value copy of the pointers, so the caller's vector keeps its order.
  std::sort(flags.begin(), flags.end(), [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  std::vector<std::pair<std::string, std::string>> rows;
  std::size_t width = 0;
  for (const Flag* flag : flags) {
    // Both forms are eight characters wide before the name ("  -o, --" and six blanks plus "--"),
    // so long names line up with or without a shorthand.
    std::string left = flag->shorthand().empty() ? "      --" : "  -" + flag->shorthand() + ", --";
    left += flag->name();
    if (!flag->isBool()) {
      left += ' ';
      left += flag->typeName();
    }
    std::string right = flag->usage();
    if (!flag->defaultIsZero()) {
      // Only string defaults are quoted: a string shows as (default "json"), a number as (default
      // 25).
      const bool text = flag->typeName() == "string";
      right += " (default ";
      right += text ? support::quote(flag->defaultText()) : flag->defaultText();
      right += ')';
    }
    width = std::max(width, left.size());
    rows.emplace_back(std::move(left), std::move(right));
  }
  std::string table;
  // Padding waits until every row has been measured. With a widest left part of 20, one of 12 gets
  // 20 - 12 + 3 = 11 blanks and the widest gets 3; width is the maximum, so the subtraction cannot
  // wrap.
  for (const auto& [left, right] : rows) table += left + std::string(width - left.size() + 3, ' ') + right + "\n";
  return table;
}

void printUsage(const Command& command, std::ostream& out) {
  const std::vector<const Command*> listed = listedCommands(command);
  out << "Usage:\n";
  // A command with neither a handler nor listed children still gets this line, so the usage
  // section is never empty. A runnable group gets both forms.
  if (command.runnable() || listed.empty()) out << "  " << useLine(command) << "\n";
  if (!listed.empty()) out << "  " << command.commandPath() << " [command]\n";
  if (!command.aliases().empty()) {
    out << "\nAliases:\n  " << command.name();
    for (const std::string& alias : command.aliases()) out << ", " << alias;
    out << "\n";
  }
  if (!command.example().empty()) out << "\nExamples:\n" << trimTrailing(command.example()) << "\n";
  if (!listed.empty()) {
    std::size_t width = 0;
    for (const Command* child : listed) width = std::max(width, child->name().size());
    out << "\nAvailable Commands:\n";
    for (const Command* child : listed) {
      out << "  " << child->name() << std::string(width - child->name().size() + 2, ' ') << child->shortHelp() << "\n";
    }
  }
  std::vector<Flag*> own = command.flags().all();
  // Persistent flags declared on this command share one table with its local ones; those coming
  // from ancestors go under "Global Flags" below.
  for (Flag* flag : command.persistentFlags().all()) own.push_back(flag);
  if (!own.empty()) out << "\nFlags:\n" << flagTable(own);
  if (const std::vector<Flag*> inherited = command.inheritedFlags(); !inherited.empty()) {
    out << "\nGlobal Flags:\n" << flagTable(inherited);
  }
  if (!listed.empty()) {
    out << "\nUse \"" << command.commandPath() << " [command] --help\" for more information about a command.\n";
  }
}

}  // namespace

void Command::printHelp() const {
  std::ostream& stream = out();
  // The short help stands in when there is no long one.
  const std::string description = trimTrailing(longHelp_.empty() ? shortHelp_ : longHelp_);
  if (!description.empty()) stream << description << "\n\n";
  printUsage(*this, stream);
}

std::unique_ptr<Command> newHelpCommand(const std::string& program) {
  auto help = std::make_unique<Command>("help [command]");
  help->setShortHelp("Help about any command");
  help->setLongHelp("Help provides help for any command in the application.\nSimply type " + program +
                    " help [path to command] for full details.");
  help->setHandler([](Command& cmd, const std::vector<std::string>& args) {
    Command& root = cmd.root();
    Command* target = nullptr;
    try {
      target = root.find(args).command;
    } catch (const support::Error&) {
      // An unknown path is not a failure here: the words are joined with blanks into one message,
      // the root's help follows, and the handler returns normally.
      std::string topics;
      for (const std::string& arg : args) topics += (topics.empty() ? "" : " ") + support::quoteBackquoted(arg);
      cmd.out() << "Unknown help topic [" << topics << "]\n";
      target = &root;
    }
    target->printHelp();
  });
  help->setArgsCompletion([](Command& cmd, const std::vector<std::string>& args, const std::string& partial) {
    std::vector<std::string> names;
    Command* at = &cmd.root();
    for (const std::string& arg : args) {
      // Each word already typed goes one level down the tree, so the candidates are the children
      // of the last command named. A word that matches nothing ends with no candidates.
      at = at->findCommand(arg);
      if (at == nullptr) return CompletionResult{{}, Directive::kNoFileComp};
    }
    for (const Command* child : at->commands()) {
      if (!child->hidden() && child->name().starts_with(partial)) names.push_back(child->name());
    }
    return CompletionResult{names, Directive::kNoFileComp};
  });
  return help;
}

}  // namespace velmora::cmdline
