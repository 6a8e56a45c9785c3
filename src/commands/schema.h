#pragma once
// What every command takes and prints, as JSON Schemas (draft 2020-12),
// generated from the declarations of its flags and of the records it prints.

#include <memory>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "commands/kit.h"
#include "json/value.h"

namespace velmora::commands {

// The schema of the error object a failed run prints on standard error.
json::Value errorSchema();

// {"command": "mail list", "input": …, "output": …, "error": …} for one leaf:
// its path below the root, the schema of its arguments and flags, of what it
// prints on standard output in the JSON form (one line of it, for a command
// that prints many), and of the error object; each a whole document. "output"
// is null for a leaf that declares nothing it prints.
json::Value describeCommand(const cmdline::Command& leaf);

// The leaves at or below command in the tree's order: commands with a handler
// and no sub-commands, leaving out hidden ones and the framework's help and
// completion commands, which print text.
std::vector<const cmdline::Command*> describedLeaves(const cmdline::Command& command);

// The command that words name from root, by names or aliases; throws Error
// "unknown command %q for %q" (with suggestions) for a word that names none,
// and "no schema for %q: it prints text, not JSON" for the framework's help and
// completion commands.
const cmdline::Command& commandNamed(const cmdline::Command& root, const std::vector<std::string>& words);

// `schema [command...]`: prints describeCommand of the leaf the words name, or a
// list of them for every leaf below a group (all of them without words), always
// as JSON.
std::unique_ptr<cmdline::Command> NewSchemaCmd(const Globals& g);

}  // namespace velmora::commands
