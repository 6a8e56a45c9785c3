/*
 * Binds named flags to variables owned elsewhere and fills those variables from a list of words.
 * The add functions write the default into the variable and then build a Flag, whose constructor
 * reads it back from there. parseFlags hands words with a leading dash to parseLong or
 * parseShorthands, and both end in Flag::set, which converts the text to the variable's type.
 * Checks across several flags are a separate step: FlagSet::checkRules judges the variables as
 * they stand when it is called, so it belongs after parsing.
 */
#include "cmdline/flags.h"

#include <algorithm>

#include "support/duration.h"
#include "support/quote.h"

namespace velmora::cmdline {
namespace {

using support::Error;
using support::quote;

// Go's strconv.ParseBool.
bool parseBool(const std::string& s) {
  if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
  if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
  throw Error("strconv.ParseBool: parsing " + quote(s) + ": invalid syntax");
}

char lower(char c) { return static_cast<char>(c | 0x20); }

// Go accepts underscores in base-prefixed literals only between digits.
bool underscoresOk(std::string_view s) {
  // saw holds the kind of the previous character: '^' at the start, '0' for a digit or the base
  // prefix, '_' for an underscore, '!' for anything else.
  char saw = '^';
  std::size_t i = 0;
  bool hex = false;
  if (s.size() >= 2 && s[0] == '0' && (lower(s[1]) == 'b' || lower(s[1]) == 'o' || lower(s[1]) == 'x')) {
    i = 2;
    saw = '0';
    hex = lower(s[1]) == 'x';
  }
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= '0' && c <= '9') || (hex && lower(c) >= 'a' && lower(c) <= 'f')) {
      saw = '0';
    } else if (c == '_') {
      // An underscore needs a digit or the prefix before it, so 0x_1f passes and 1__2 fails; the
      // tests for '_' further down reject one that no digit follows.
      if (saw != '0') return false;
      saw = '_';
    } else {
      if (saw == '_') return false;
      saw = '!';
    }
  }
  return saw != '_';
}

// Go's strconv.ParseInt(s, 0, 64): optional sign, then 0b/0o/0x/0 prefixes select the base.
std::int64_t parseInt(const std::string& s) {
  const auto fail = [&](const char* why) { return Error("strconv.ParseInt: parsing " + quote(s) + ": " + why); };
  std::string_view v = s;
  bool negative = false;
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  if (v.empty()) throw fail("invalid syntax");
  // Kept with its prefix because underscoresOk needs to see 0x to count a to f as digits.
  const std::string_view unsignedText = v;
  unsigned base = 10;
  if (v[0] == '0') {
    // A prefix needs at least one character after it. A bare 0x therefore takes the octal path,
    // where x is no valid digit and fails; a lone 0 loses its one character and yields 0, and 017
    // yields 15.
    const char second = v.size() >= 3 ? lower(v[1]) : '\0';
    base = second == 'b' ? 2 : second == 'o' ? 8 : second == 'x' ? 16 : 8;
    v.remove_prefix(base == 8 && second != 'o' ? 1 : 2);
  }
  // Smallest n for which n * base no longer fits 64 bits: for base 16 it is 2^60, since 2^60 * 16
  // is 2^64.
  const std::uint64_t cutoff = UINT64_MAX / base + 1;
  std::uint64_t n = 0;
  bool underscores = false;
  for (const char c : v) {
    unsigned digit = 0;
    if (c == '_') {
      underscores = true;
      continue;
    }
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (lower(c) >= 'a' && lower(c) <= 'z') {
      digit = static_cast<unsigned>(lower(c) - 'a') + 10;
    } else {
      throw fail("invalid syntax");
    }
    if (digit >= base) throw fail("invalid syntax");
    if (n >= cutoff) throw fail("value out of range");
    const std::uint64_t next = n * base + digit;
    // The product fits after the cutoff test, but adding the digit can still wrap; a sum smaller
    // than the product shows it.
    if (next < n * base) throw fail("value out of range");
    n = next;
  }
  if (underscores && !underscoresOk(unsignedText)) throw fail("invalid syntax");
  // The negative range reaches one further than the positive: 2^63 is refused without a minus sign
  // but accepted with one, as the smallest int64.
  const std::uint64_t limit = std::uint64_t{1} << 63;
  if (!negative && n >= limit) throw fail("value out of range");
  if (negative && n > limit) throw fail("value out of range");
  return negative ? static_cast<std::int64_t>(~n + 1) : static_cast<std::int64_t>(n);
}

std::string joinList(const std::vector<std::string>& values) {
  std::string text = "[";
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? "," : "") + values[i];
  return text + "]";
}

std::string valueText(const Flag::Target& target) {
  struct Visitor {
    std::string operator()(std::string* v) const { return *v; }
    std::string operator()(bool* v) const { return *v ? "true" : "false"; }
    std::string operator()(std::int64_t* v) const { return std::to_string(*v); }
    std::string operator()(std::vector<std::string>* v) const { return joinList(*v); }
    std::string operator()(std::chrono::nanoseconds* v) const { return support::formatDuration(*v); }
  };
  return std::visit(Visitor{}, target);
}

Flag* findByName(const std::vector<Flag*>& flags, std::string_view name) {
  for (Flag* flag : flags) {
    if (flag->name() == name) return flag;
  }
  return nullptr;
}

Flag* findByShorthand(const std::vector<Flag*>& flags, char c) {
  for (Flag* flag : flags) {
    if (flag->shorthand().size() == 1 && flag->shorthand()[0] == c) return flag;
  }
  return nullptr;
}

// Parses one "--name[=value]" word; returns how many following words it consumed.
std::size_t parseLong(const std::vector<Flag*>& flags, const std::string& word, const std::string* next) {
  const std::string body = word.substr(2);
  if (body.empty() || body[0] == '-' || body[0] == '=') throw Error("bad flag syntax: " + word);
  const std::size_t eq = body.find('=');
  const std::string name = body.substr(0, eq);
  Flag* flag = findByName(flags, name);
  if (flag == nullptr) throw Error("unknown flag: --" + name);
  if (eq != std::string::npos) {
    flag->set(body.substr(eq + 1));
    return 0;
  }
  // A bool flag leaves the following word alone: in --verbose false the word false stays
  // positional, and turning the flag off takes --verbose=false.
  if (flag->isBool()) {
    flag->set("true");
    return 0;
  }
  if (next == nullptr) throw Error("flag needs an argument: " + word);
  // The next word is taken as it is, even with a leading dash, so --limit -5 sets -5; returning 1
  // makes the caller skip it.
  flag->set(*next);
  return 1;
}

// Parses one "-abc" word of shorthands; returns how many following words it consumed.
std::size_t parseShorthands(const std::vector<Flag*>& flags, const std::string& word, const std::string* next) {
  std::string_view rest = std::string_view(word).substr(1);
  // Bool flags are set and dropped from the front; the first flag that needs a value ends the
  // word. With a and b bool and f a string, -abfout gives f the value out.
  while (!rest.empty()) {
    const char c = rest[0];
    Flag* flag = findByShorthand(flags, c);
    if (flag == nullptr) {
      throw Error("unknown shorthand flag: " + support::quoteRune(static_cast<unsigned char>(c)) + " in -" +
                  std::string(rest));
    }
    // Needs a character after the =, so -o=x gives x, whereas -o= on a string flag reaches the
    // attached-value case below with = as its value.
    if (rest.size() > 2 && rest[1] == '=') {
      flag->set(std::string(rest.substr(2)));
      return 0;
    }
    if (flag->isBool()) {
      flag->set("true");
      rest.remove_prefix(1);
      continue;
    }
    if (rest.size() > 1) {
      flag->set(std::string(rest.substr(1)));
      return 0;
    }
    if (next == nullptr) {
      throw Error("flag needs an argument: " + support::quoteRune(static_cast<unsigned char>(c)) + " in -" +
                  std::string(rest));
    }
    flag->set(*next);
    return 1;
  }
  return 0;
}

}  // namespace

// Reads *target at once for the default, so the pointer must be non-null and the variable already
// set. The variable must also outlive the flag, as set, value and hasValue use the pointer later.
Flag::Flag(std::string name, std::string shorthand, std::string usage, Target target)
    : name_(std::move(name)), shorthand_(std::move(shorthand)), usage_(std::move(usage)), target_(target) {
  defaultText_ = valueText(target_);
  default_ = std::visit([](auto* v) { return Default(*v); }, target_);
}

// These names are also compared as text: addRule and flagSchema look for stringArray, so renaming
// it means changing those tests.
std::string Flag::typeName() const {
  struct Visitor {
    const char* operator()(std::string*) const { return "string"; }
    const char* operator()(bool*) const { return "bool"; }
    const char* operator()(std::int64_t*) const { return "int"; }
    const char* operator()(std::vector<std::string>*) const { return "stringArray"; }
    const char* operator()(std::chrono::nanoseconds*) const { return "duration"; }
  };
  return std::visit(Visitor{}, target_);
}

bool Flag::defaultIsZero() const {
  return defaultText_.empty() || defaultText_ == "false" || defaultText_ == "0" || defaultText_ == "0s" ||
         defaultText_ == "[]";
}

// Looks at the bound variable and not at changed_: an integer flag with default 25 has a value on
// an empty command line, and giving it 0 leaves it without one.
bool Flag::hasValue() const {
  struct Visitor {
    bool operator()(std::string* v) const { return !v->empty(); }
    bool operator()(bool* v) const { return *v; }
    bool operator()(std::int64_t* v) const { return *v != 0; }
    bool operator()(std::vector<std::string>* v) const { return !v->empty(); }
    bool operator()(std::chrono::nanoseconds* v) const { return v->count() != 0; }
  };
  return std::visit(Visitor{}, target_);
}

// Records the mark without enforcing it; neither parseFlags nor checkRules looks at it.
Flag& Flag::markRequired() {
  required_ = true;
  return *this;
}

Flag& Flag::setChoices(std::vector<std::string> choices) {
  choices_ = std::move(choices);
  return *this;
}

Flag& Flag::deferInvalid(std::string prefix) {
  deferredPrefix_ = std::move(prefix);
  return *this;
}

void Flag::set(const std::string& value) {
  struct Visitor {
    const std::string& value;
    // changed_ as it was before this call. On the first occurrence it is false and the default
    // list is cleared: with default [a], the values b and c leave [b,c].
    bool changed;
    void operator()(std::string* v) const { *v = value; }
    void operator()(bool* v) const { *v = parseBool(value); }
    void operator()(std::int64_t* v) const { *v = parseInt(value); }
    void operator()(std::vector<std::string>* v) const {
      if (!changed) v->clear();
      v->push_back(value);
    }
    void operator()(std::chrono::nanoseconds* v) const { *v = support::parseDuration(value); }
  };
  try {
    // A parser that throws does so before the assignment, so a failed value leaves the variable as
    // it was.
    std::visit(Visitor{value, changed_}, target_);
    // A good value given later clears a failure kept from an earlier one, so --duration x
    // --duration 5m leaves checkRules nothing to throw for this flag.
    invalid_.reset();
  } catch (const Error& e) {
    if (deferredPrefix_) {
      invalid_.emplace(*deferredPrefix_, e);
      // The rejected text still becomes text() and the flag counts as changed, although the
      // variable holds its previous value.
      text_ = value;
      changed_ = true;
      return;
    }
    const std::string shown = shorthand_.empty() ? "--" + name_ : "-" + shorthand_ + ", --" + name_;
    throw Error("invalid argument " + quote(value) + " for " + quote(shown) + " flag: ", e);
  }
  text_ = value;
  changed_ = true;
}

Flag& FlagSet::addString(std::string* target, std::string name, std::string shorthand, std::string defaultValue,
                         std::string usage) {
  *target = std::move(defaultValue);
  // The constructor reads the default through target, so the assignment has to come first; the
  // other add functions follow the same order. If add throws, the variable already holds the new
  // default.
  return add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), target));
}

Flag& FlagSet::addBool(bool* target, std::string name, std::string shorthand, bool defaultValue, std::string usage) {
  *target = defaultValue;
  return add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), target));
}

Flag& FlagSet::addInt(std::int64_t* target, std::string name, std::string shorthand, std::int64_t defaultValue,
                      std::string usage) {
  *target = defaultValue;
  return add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), target));
}

Flag& FlagSet::addStringList(std::vector<std::string>* target, std::string name, std::string shorthand,
                             std::vector<std::string> defaultValue, std::string usage) {
  *target = std::move(defaultValue);
  return add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), target));
}

Flag& FlagSet::addDuration(std::chrono::nanoseconds* target, std::string name, std::string shorthand,
                           std::chrono::nanoseconds defaultValue, std::string usage) {
  *target = defaultValue;
  return add(std::make_unique<Flag>(std::move(name), std::move(shorthand), std::move(usage), target));
}

Flag& FlagSet::add(std::unique_ptr<Flag> flag) {
  if (flag->name().empty()) throw Error("flag without a name");
  if (find(flag->name()) != nullptr) throw Error("flag redefined: " + flag->name());
  if (flag->shorthand().size() > 1) throw Error("shorthand is more than one character: " + flag->shorthand());
  if (flag->shorthand().size() == 1 && findShorthand(flag->shorthand()[0]) != nullptr) {
    throw Error("shorthand redefined: " + flag->shorthand());
  }
  // Flags live behind unique_ptr, so the returned reference and the pointers from all() stay valid
  // when the vector grows.
  flags_.push_back(std::move(flag));
  return *flags_.back();
}

Flag* FlagSet::find(std::string_view name) const { return findByName(all(), name); }

Flag* FlagSet::findShorthand(char shorthand) const { return findByShorthand(all(), shorthand); }

std::vector<Flag*> FlagSet::all() const {
  std::vector<Flag*> flags;
  flags.reserve(flags_.size());
  for (const auto& flag : flags_) flags.push_back(flag.get());
  return flags;
}

// Validates the names up front because checkRules dereferences the result of find without a null
// test. Flags are not removed from a set, so the check stays good.
void FlagSet::addRule(FlagRule rule) {
  for (const auto* names : {&rule.flags, &rule.others}) {
    for (const std::string& name : *names) {
      if (find(name) == nullptr) throw Error("flag rule names an undeclared flag: " + name);
    }
  }
  if (rule.flags.empty()) throw Error("flag rule without flags");
  if (rule.kind == FlagRule::Kind::kCount && find(rule.flags[0])->typeName() != "stringArray") {
    throw Error("flag rule counts the values of a flag that is no list: " + rule.flags[0]);
  }
  rules_.push_back(std::move(rule));
}

void FlagSet::require(std::vector<std::string> flags, std::string message) {
  addRule({.kind = FlagRule::Kind::kRequired, .flags = std::move(flags), .message = std::move(message)});
}

void FlagSet::requireAnyOf(std::vector<std::string> flags, std::string message) {
  addRule({.kind = FlagRule::Kind::kAnyOf, .flags = std::move(flags), .message = std::move(message)});
}

void FlagSet::exclude(std::vector<std::string> flags, std::vector<std::string> others, std::string message) {
  addRule({.kind = FlagRule::Kind::kExclusive,
           .flags = std::move(flags),
           .others = std::move(others),
           .message = std::move(message)});
}

void FlagSet::pair(std::vector<std::string> flags, std::string message) {
  addRule({.kind = FlagRule::Kind::kPaired, .flags = std::move(flags), .message = std::move(message)});
}

void FlagSet::limitCount(std::string flag, std::size_t min, std::size_t max, std::string message) {
  addRule({.kind = FlagRule::Kind::kCount, .flags = {std::move(flag)}, .message = std::move(message), .min = min,
           .max = max});
}

void FlagSet::checkRules() const {
  // Kept parse failures come before the rules, since a rule would otherwise judge a variable that
  // still holds its old value.
  for (const Flag* flag : all()) {
    if (const Error* invalid = flag->invalid()) throw *invalid;
  }
  const auto valued = [this](const std::vector<std::string>& names) {
    std::size_t n = 0;
    for (const std::string& name : names) n += find(name)->hasValue() ? 1 : 0;
    return n;
  };
  for (const FlagRule& rule : rules_) {
    const std::size_t given = valued(rule.flags);
    bool broken = false;
    std::string message = rule.message;
    switch (rule.kind) {
      case FlagRule::Kind::kRequired:
        broken = given < rule.flags.size();
        break;
      case FlagRule::Kind::kAnyOf:
        broken = given == 0;
        break;
      case FlagRule::Kind::kExclusive:
        broken = given > 0 && valued(rule.others) > 0;
        break;
      case FlagRule::Kind::kPaired:
        broken = !rule.message.empty() && given > 0 && given < rule.flags.size();
        break;
      case FlagRule::Kind::kCount: {
        const std::size_t count = find(rule.flags[0])->value<std::vector<std::string>>().size();
        // An empty list passes whatever min says. With min 2 and max 5, one value breaks the rule
        // and a %d in the message becomes 1.
        broken = count > 0 && (count < rule.min || count > rule.max);
        if (const std::size_t at = message.find("%d"); at != std::string::npos) {
          message.replace(at, 2, std::to_string(count));
        }
        break;
      }
    }
    if (broken) throw Error(message);
  }
}

Flag* flagForWord(const std::vector<Flag*>& flags, std::string_view word) {
  // For --name=v, find gives 6 and the count of 4 picks name. Without = the count is npos - 2,
  // which substr cuts to the end of the word.
  if (word.size() > 2 && word.substr(0, 2) == "--") return findByName(flags, word.substr(2, word.find('=') - 2));
  if (word.size() >= 2 && word[0] == '-' && word[1] != '-') return findByShorthand(flags, word[1]);
  return nullptr;
}

bool takesNextWord(const std::vector<Flag*>& flags, std::string_view word) {
  const bool longForm = word.size() > 2 && word.substr(0, 2) == "--";
  const bool shortForm = word.size() == 2 && word[0] == '-' && word[1] != '-';
  if (!(longForm || shortForm) || word.find('=') != std::string_view::npos) return false;
  const Flag* flag = flagForWord(flags, word);
  return flag != nullptr && !flag->isBool();
}

// Flags and positional words may be mixed: get --limit 5 x returns get and x. Flags set before a
// failing word keep their new values, as nothing is rolled back.
std::vector<std::string> parseFlags(const std::vector<Flag*>& flags, const std::vector<std::string>& words) {
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    const std::string* next = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
    } else if (word == "--") {
      positional.insert(positional.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
      break;
    } else if (word[1] == '-') {
      // Adds the consumed words on top of the loop's own increment, so a flag's value is not read
      // again as a word of its own.
      i += parseLong(flags, word, next);
    } else {
      i += parseShorthands(flags, word, next);
    }
  }
  return positional;
}

}  // namespace velmora::cmdline
