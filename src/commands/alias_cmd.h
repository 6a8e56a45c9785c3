#pragma once
// The `alias` command group: add, list and remove user aliases.

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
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

// Why name can be no alias's name, or nullopt when it can be one: a name that
// is empty, starts with "-" or holds white space could never be typed as the
// first word of a command line ("alias name must not be empty", "alias name %q
// must not start with \"-\"", "alias name %q must not contain white space").
std::optional<std::string> aliasNameFault(std::string_view name);

// The names and aliases of the direct sub-commands of command's root, the
// framework's help and completion included once they are attached, and the
// framework's hidden completion request.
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
