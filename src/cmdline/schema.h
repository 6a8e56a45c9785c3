#pragma once
// The JSON Schema (draft 2020-12) of what a command takes: its positional
// arguments and flags as named properties, from the same declarations that
// parse them.

#include "cmdline/command.h"
#include "json/value.h"

namespace velmora::cmdline {

// An object schema of command's input: each positional argument of its use line
// ("get <message-id>": "message-id", marked "x-positional" with its place;
// "[words...]" an optional list of the rest) and each flag valid on it, by long
// name ("x-shorthand" naming its one-letter form): string, boolean, integer, a
// list of strings for a repeatable flag, a duration as its text ("1m30s"); its
// default; its help text as the description; required flags and arguments
// listed under "required". The framework's help flag is left out.
json::Value inputSchema(const Command& command);

}  // namespace velmora::cmdline
