#pragma once
// The root of the command tree with its global flags and every command group.

#include <memory>
#include <string>

#include "cmdline/command.h"
#include "commands/settings.h"

namespace velmora::cli {

// The values the root's global flags write; the command groups hold references
// to them and read them only when a handler runs.
struct GlobalOptions {
  std::string output = "json";
  std::string account;
};

// Builds the whole tree; options and settings must outlive the returned root.
std::unique_ptr<cmdline::Command> newRootCmd(const commands::Settings& settings, GlobalOptions& options);

}  // namespace velmora::cli
