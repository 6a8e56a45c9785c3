#pragma once
// Typed command-line flags bound to variables their owner keeps, and the parser
// that reads them from a command line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "support/error.h"

namespace velmora::cmdline {

class Command;

// Bits of the answer to a completion request, read by the shell scripts.
struct Directive {
  static constexpr int kDefault = 0;        // candidates, and file names when there are none
  static constexpr int kError = 1;          // offer nothing
  static constexpr int kNoSpace = 2;        // no space after the inserted candidate
  static constexpr int kNoFileComp = 4;     // no file names even without candidates
  static constexpr int kFilterFileExt = 8;  // candidates are file extensions to offer files by
  static constexpr int kFilterDirs = 16;    // offer directories only (inside the first candidate, if any)
  static constexpr int kKeepOrder = 32;     // keep the candidates in the given order
};

// Candidates for the word being completed and the directive bits. A candidate may
// carry a description after a tab ("id\tname"): zsh, fish and PowerShell show it,
// bash drops it; only the part before the tab is ever inserted.
using CompletionResult = std::pair<std::vector<std::string>, int>;
// Produces candidates for the command being completed, its positional arguments so
// far and the partial word; the shell filters them by prefix.
using CompletionFunc =
    std::function<CompletionResult(Command&, const std::vector<std::string>& args, const std::string& partial)>;

// One flag: names, help text, the variable it writes and whether the line set it.
class Flag {
 public:
  using Target = std::variant<std::string*, bool*, std::int64_t*, std::vector<std::string>*, std::chrono::nanoseconds*>;
  // A value of one of the kinds, as the flag's default.
  using Default = std::variant<std::string, bool, std::int64_t, std::vector<std::string>, std::chrono::nanoseconds>;

  // Binds target; the target's current value is the default shown in help.
  Flag(std::string name, std::string shorthand, std::string usage, Target target);

  const std::string& name() const { return name_; }
  // One character, or empty when the flag has no shorthand.
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  // The default as help shows it: json, 25, 1m30s, [a,b].
  const std::string& defaultText() const { return defaultText_; }
  // The default as the value it is.
  const Default& defaultValue() const { return default_; }
  // The kind as help names it: string, bool, int, duration, stringArray.
  std::string typeName() const;
  // True when the default is the kind's zero value (help then omits it).
  bool defaultIsZero() const;
  bool isBool() const { return std::holds_alternative<bool*>(target_); }
  // True once the command line gave the flag.
  bool changed() const { return changed_; }
  // The value as the command line last gave it, or the default as help shows it.
  const std::string& text() const { return changed_ ? text_ : defaultText_; }

  // True when the value is not its kind's empty one: a non-empty text or list,
  // true, a number or duration other than zero.
  bool hasValue() const;

  bool required() const { return required_; }
  // Makes a run without this flag fail before the handler; returns *this.
  Flag& markRequired();

  // The values the command knows for this flag (for help, completion and
  // schemas); empty when the set is open. The parser refuses no other value:
  // what a command does with an unknown one is the command's rule.
  const std::vector<std::string>& choices() const { return choices_; }
  Flag& setChoices(std::vector<std::string> choices);

  // A value that does not parse no longer stops the line: the flag keeps its
  // default and FlagSet::checkRules fails with prefix followed by the parser's
  // description ("invalid --duration: time: ..."), so the command decides when
  // the value is judged. Returns *this.
  Flag& deferInvalid(std::string prefix);
  // The failure deferInvalid kept from the line, or nullptr.
  const support::Error* invalid() const { return invalid_ ? &*invalid_ : nullptr; }

  const CompletionFunc& completion() const { return completion_; }
  void setCompletion(CompletionFunc completion) { completion_ = std::move(completion); }

  // Parses value into the target (a list appends, replacing the default first) and
  // marks the flag changed; throws Error "invalid argument %q for %q flag: %v".
  void set(const std::string& value);

  // The current value; throws Error when the flag is of another kind.
  template <class T>
  const T& value() const {
    if (auto* target = std::get_if<T*>(&target_)) return **target;
    throw support::Error("trying to get a value of another kind from flag " + name_ + " of type " + typeName());
  }

 private:
  std::string name_;
  std::string shorthand_;
  std::string usage_;
  std::string defaultText_;
  Default default_;
  std::string text_;
  Target target_;
  bool changed_ = false;
  bool required_ = false;
  std::vector<std::string> choices_;
  std::optional<std::string> deferredPrefix_;
  std::optional<support::Error> invalid_;
  CompletionFunc completion_;
};

// A rule over the values of a command's flags, beyond the framework's required
// flags (markRequired, which a line must name before the handler runs): the
// command checks its rules when its own inputs are due (FlagSet::checkRules),
// in the order they were declared, and fails with the first broken rule's
// message. A flag "has a value" as Flag::hasValue says.
//
// The declarations are data for anyone who describes a command (help, schemas).
// Everything a leaf declares about its flags is read from the command:
//
//   for (const cmdline::Flag* flag : command.flags().all()) {
//     flag->name(); flag->shorthand(); flag->typeName();   // string, bool, int, stringArray, duration
//     flag->defaultText(); flag->usage();                  // the default as help shows it, the help text
//     flag->required();                                    // the line must name it (markRequired)
//     flag->choices();                                     // the closed value set, empty when open
//   }
//   for (const cmdline::FlagRule& rule : command.flags().rules()) {
//     rule.kind; rule.flags; rule.others; rule.min; rule.max; rule.message;
//   }
struct FlagRule {
  enum class Kind {
    kRequired,   // every flag of flags has a value
    kAnyOf,      // at least one flag of flags has a value
    kExclusive,  // no flag of flags has a value together with any flag of others
    kPaired,     // the flags of flags apply only together; with a message, some but not all fail
                 // with it; without one, a lone value is dropped by the command (nothing to check)
    kCount,      // the list flag flags[0], once it has values, holds from min to max of them
  };
  Kind kind;
  std::vector<std::string> flags;
  std::vector<std::string> others = {};
  std::string message = {};  // for kCount, "%d" stands for the number of values given
  std::size_t min = 0;
  std::size_t max = 0;
};

// The flags one command declares, in declaration order.
class FlagSet {
 public:
  // Each add sets *target to the default, registers the flag and returns it; throws
  // Error when the name or shorthand is taken or the shorthand is longer than one byte.
  Flag& addString(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                  std::string usage);
  Flag& addBool(bool* target, std::string name, std::string shorthand, bool defaultValue, std::string usage);
  Flag& addInt(std::int64_t* target, std::string name, std::string shorthand, std::int64_t defaultValue,
               std::string usage);
  // Each occurrence on the line adds its value verbatim (never split at commas).
  Flag& addStringList(std::vector<std::string>* target, std::string name, std::string shorthand,
                      std::vector<std::string> defaultValue, std::string usage);
  Flag& addDuration(std::chrono::nanoseconds* target, std::string name, std::string shorthand,
                    std::chrono::nanoseconds defaultValue, std::string usage);

  // The flag with this long name, or nullptr.
  Flag* find(std::string_view name) const;
  // The flag with this one-character shorthand, or nullptr.
  Flag* findShorthand(char shorthand) const;
  // Every flag in declaration order.
  std::vector<Flag*> all() const;

  // Declares a rule over flags of this set (see FlagRule); throws Error when it
  // names a flag the set does not hold, or a kCount rule names a flag that is no list.
  void addRule(FlagRule rule);
  // Every flag of flags must have a value, else message.
  void require(std::vector<std::string> flags, std::string message);
  // At least one flag of flags must have a value, else message.
  void requireAnyOf(std::vector<std::string> flags, std::string message);
  // No flag of flags may have a value together with one of others, else message.
  void exclude(std::vector<std::string> flags, std::vector<std::string> others, std::string message);
  // The flags apply only together: with a message some but not all fail with it;
  // without one the command drops a lone value.
  void pair(std::vector<std::string> flags, std::string message = {});
  // The list flag, once it has values, holds from min to max of them, else
  // message with "%d" replaced by the number given.
  void limitCount(std::string flag, std::size_t min, std::size_t max, std::string message);

  // The rules in declaration order.
  const std::vector<FlagRule>& rules() const { return rules_; }
  // Throws the failure a deferInvalid flag kept (in declaration order), then
  // the message of the first rule the values break.
  void checkRules() const;

 private:
  Flag& add(std::unique_ptr<Flag> flag);

  std::vector<std::unique_ptr<Flag>> flags_;
  std::vector<FlagRule> rules_;
};

// The flag a word such as "--name", "--name=v" or "-x" names among flags, or nullptr.
Flag* flagForWord(const std::vector<Flag*>& flags, std::string_view word);

// True when word is a known non-bool flag written without "=", so the next word is its value.
bool takesNextWord(const std::vector<Flag*>& flags, std::string_view word);

// Sets every flag that words give (the first of two flags with one name wins) and
// returns the positional words in order; "--" makes the rest positional. Throws
// Error with the first problem: unknown flag, missing or invalid value.
std::vector<std::string> parseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& words);

}  // namespace velmora::cmdline
