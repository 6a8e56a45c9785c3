#pragma once
// Manual pages in roff (the man macros) written from the command tree: one for
// the program and one for each of its top-level commands.

#include <string>
#include <string_view>

#include "cmdline/command.h"

namespace velmora::docs {

// Text set in roff's fill mode: backslashes escaped, a line starting with "." or
// "'" kept from reading as a request, a blank line as a paragraph break, and
// every character beyond ASCII as its \[uXXXX] escape.
std::string roffText(std::string_view text);
// The same for a word to be typed (a flag, a command line): "-" stays a hyphen-minus.
std::string roffLiteral(std::string_view text);

// The page of the whole program (velmora.1): the root's description, its
// commands with the pages that describe them, the global flags, the output and
// exit status, the environment and the configuration file. root must have its
// built-in commands and flags installed (a first execute does that).
std::string programPage(const cmdline::Command& root, const std::string& version);

// The page of one top-level command (velmora-mail.1): its description, then every
// command below it with its use line, aliases, description, flags and examples.
std::string commandPage(const cmdline::Command& command, const std::string& version);

// The page name of a top-level command ("velmora-mail") or of the root ("velmora").
std::string pageName(const cmdline::Command& command);

}  // namespace velmora::docs
