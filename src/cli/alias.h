#pragma once
// Alias expansion: a first argument that names a user alias is replaced by the
// alias's words before the command line is parsed.

#include <string>
#include <string_view>
#include <vector>

namespace velmora::cli {

// args with a leading alias name (from the configuration file at configPath)
// replaced by the alias's words; a first word that is a flag or the completion
// request is never expanded. Never fails: a configuration that cannot be
// loaded, an unknown name and an alias text that cannot be split or has no words
// all return args unchanged.
std::vector<std::string> expandAlias(std::vector<std::string> args, const std::string& configPath);

// The words of an alias text: split at blanks, tabs and line feeds outside quotes;
// apostrophes and double quotes group (and are dropped), '' and "" make an empty
// word, a backslash is an ordinary character, each invalid UTF-8 byte reads as
// U+FFFD. Throws support::Error "unterminated quote in alias".
std::vector<std::string> shellSplit(std::string_view text);

}  // namespace velmora::cli
