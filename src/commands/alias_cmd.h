#pragma once
// The `alias` command group: add, list and remove user aliases.

#include <memory>
#include <set>
#include <string>
#include <tuple>

#include "cmdline/command.h"
#include "commands/kit.h"
#include "json/fields.h"

namespace velmora::commands {

// One row of `alias list`.
struct aliasRow {
  std::string Name;
  std::string Args;
};

// The names and aliases of the direct sub-commands of command's root, the
// framework's help and completion included once they are attached.
std::set<std::string> reservedCommandNames(cmdline::Command& command);

// The `alias` group with add, list and remove.
std::unique_ptr<cmdline::Command> NewAliasCmd(const Globals& g);

}  // namespace velmora::commands

namespace velmora::json {

template <>
struct Record<commands::aliasRow> {
  static constexpr auto fields = std::make_tuple(field("Name", "name", &commands::aliasRow::Name),
                                                 field("Args", "args", &commands::aliasRow::Args));
};

}  // namespace velmora::json
