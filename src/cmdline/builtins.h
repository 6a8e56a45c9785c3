#pragma once
// The parts the framework adds to every program: help, completion scripts and the
// hidden completion request.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cmdline/command.h"

namespace velmora::cmdline {

// The name of the hidden command the completion scripts call.
inline constexpr std::string_view kCompleteCommand = "__complete";

// "help [command]": prints the help of the command its arguments name.
std::unique_ptr<Command> newHelpCommand(const std::string& program);

// "completion" with one sub-command per shell, each printing its script.
std::unique_ptr<Command> newCompletionCommand(const std::string& program);

// Answers a completion request ("WORDS... PARTIAL") on root.out(): one candidate per
// line, then ":<directive>"; a summary goes to root.err().
void answerCompletion(Command& root, const std::vector<std::string>& words);

// Names of the visible sub-commands of command close to word: a name within
// two edits (ignoring ASCII case), or a name starting with word.
std::vector<std::string> suggestCommands(const Command& command, std::string_view word);

}  // namespace velmora::cmdline
