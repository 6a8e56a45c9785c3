#pragma once
// The `accounts` command group: list, use and remove signed-in accounts.

#include <memory>
#include <string>
#include <tuple>

#include "cmdline/command.h"
#include "commands/kit.h"
#include "json/fields.h"

namespace velmora::commands {

// One row of `accounts list`.
struct accountRow {
  std::string ID;
  std::string Username;
  bool Active = false;  // ID equals the active account ID exactly
};

// The `accounts` group with list, use and remove. These commands name accounts
// by argument; --account is not read.
std::unique_ptr<cmdline::Command> NewAccountsCmd(const Globals& g);

}  // namespace velmora::commands

namespace velmora::json {

template <>
struct Record<commands::accountRow> {
  static constexpr auto fields = std::make_tuple(field("ID", "id", &commands::accountRow::ID),
                                                 field("Username", "username", &commands::accountRow::Username),
                                                 field("Active", "active", &commands::accountRow::Active));
};

}  // namespace velmora::json
