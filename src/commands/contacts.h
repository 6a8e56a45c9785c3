#pragma once
// The `contacts` command group: the signed-in user's personal contacts.

#include <memory>

#include "cmdline/command.h"
#include "commands/kit.h"

namespace velmora::commands {

// The `contacts` group (alias "contact") with list, get, create, update and
// delete.
std::unique_ptr<cmdline::Command> NewContactsCmd(const Globals& g);

// `contacts list`: contacts by display name, --top (25) or --all.
std::unique_ptr<cmdline::Command> newContactsListCmd(const Globals& g);
// `contacts get <contact-id>`.
std::unique_ptr<cmdline::Command> newContactsGetCmd(const Globals& g);
// `contacts create`: a contact from the name, e-mail, mobile and company flags.
std::unique_ptr<cmdline::Command> newContactsCreateCmd(const Globals& g);
// `contacts update <contact-id>`: changes only the fields whose flags are not
// empty.
std::unique_ptr<cmdline::Command> newContactsUpdateCmd(const Globals& g);
// `contacts delete <contact-id>`: no confirmation; prints the status and the ID
// given.
std::unique_ptr<cmdline::Command> newContactsDeleteCmd(const Globals& g);

}  // namespace velmora::commands
