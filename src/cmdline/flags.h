#pragma once
// Typed command-line flags bound to variables their owner keeps, and the parser
// that reads them from a command line.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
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

  bool required() const { return required_; }
  // Makes a run without this flag fail before the handler; returns *this.
  Flag& markRequired();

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
  CompletionFunc completion_;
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

 private:
  Flag& add(std::unique_ptr<Flag> flag);

  std::vector<std::unique_ptr<Flag>> flags_;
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
