#include "cli/alias.h"

#include "cmdline/builtins.h"
#include "config/config.h"
#include "support/error.h"
#include "support/utf8.h"

namespace velmora::cli {

std::vector<std::string> shellSplit(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  char32_t quote = 0;
  // Tells an empty word from no word: a '' b gives three words, the middle one empty.
  bool inWord = false;
  for (size_t i = 0; i < text.size();) {
    const support::Decoded d = support::decodeRune(text, i);
    i += d.size;
    const char32_t c = d.rune;
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else {
        support::appendRune(word, c);
      }
    } else if (c == U' ' || c == U'\t' || c == U'\n') {
      if (inWord) words.push_back(std::move(word));
      // A moved-from string has no specified value, so it is cleared before it is reused.
      word.clear();
      inWord = false;
    } else if (c == U'\'' || c == U'"') {
      // A quote does not end the word: a"b c"d comes out as the single word ab cd.
      quote = c;
      inWord = true;
    } else {
      support::appendRune(word, c);
      inWord = true;
    }
  }
  if (quote != 0) throw support::Error("unterminated quote in alias");
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::vector<std::string> expandAlias(std::vector<std::string> args, const std::string& configPath) {
  if (args.empty()) return args;
  // A flag or the completion request is never an alias's name, even in a file
  // written by hand: nothing stored may take over `velmora --help` or completion.
  if (args.front().starts_with('-') || args.front() == cmdline::kCompleteCommand) return args;
  // Any failure leaves the line as typed: the command that runs afterwards
  // reports a broken configuration itself.
  try {
    const config::Config cfg = config::Load(configPath);
    const auto alias = cfg.Aliases.find(args.front());
    if (alias == cfg.Aliases.end()) return args;
    std::vector<std::string> words = shellSplit(alias->second);
    if (words.empty()) return args;
    words.insert(words.end(), std::make_move_iterator(args.begin() + 1), std::make_move_iterator(args.end()));
    return words;
  } catch (const support::Error&) {
    return args;
  }
}

}  // namespace velmora::cli
