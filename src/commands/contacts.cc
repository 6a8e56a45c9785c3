/*
 * Builds the contacts group, with one leaf for each operation on graph::People. The kit obtains
 * the client, checks the flag rules and prints the result, so each body here makes a single Graph
 * call and returns or streams what came of it. create and update share one set of flags, which
 * write straight into the graph::ContactInput that the call receives.
 */
#include "commands/contacts.h"

#include <string>

#include "commands/results.h"
#include "graph/people.h"

namespace velmora::commands {
namespace {

// A struct of its own lets the kit reach the listing values through the member pointer
// &ListOptions::listing, which it needs to decide whether to show progress.
struct ListOptions {
  Listing listing;
};

void declareListFlags(cmdline::FlagSet& flags, ListOptions& o) { addListingFlags(flags, o.listing); }

// The flags of create and update, none of them required by the framework.
struct ContactOptions {
  // Every field defaults to an empty string, so a flag given as "" cannot be told from one left
  // out.
  graph::ContactInput input;
};

// Declares no rule, because update accepts any one of these flags alone; create adds its own rule
// on top.
void declareContactFlags(cmdline::FlagSet& flags, ContactOptions& o) {
  flags.addString(&o.input.GivenName, "given-name", "", "", "Given (first) name");
  flags.addString(&o.input.Surname, "surname", "", "", "Surname (last name)");
  flags.addString(&o.input.Email, "email", "", "", "Email address");
  flags.addString(&o.input.MobilePhone, "mobile", "", "", "Mobile phone number");
  flags.addString(&o.input.CompanyName, "company", "", "", "Company name");
}

}  // namespace

// limit() gives 25 by default, the value of --top when set, and 0 with --all. A limit of 0 or less
// means the whole listing, and only then is progress shown, counting in "contact" items.
std::unique_ptr<cmdline::Command> newContactsListCmd(const Globals& g) {
  return listLeaf<graph::Contact, ListOptions>(
      g, {.use = "list", .shortHelp = "List contacts"}, {"contact", &ListOptions::listing}, declareListFlags,
      [](const graph::Client& client, const ListOptions& o, const Run&,
         const graph::PageConsumer<graph::Contact>& pages) { graph::People(client).ListContacts(o.listing.limit(), pages); });
}

std::unique_ptr<cmdline::Command> newContactsGetCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "get <contact-id>", .shortHelp = "Get a single contact by ID", .exactArgs = 1}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run& run) { return graph::People(client).GetContact(run.arg(0)); });
}

std::unique_ptr<cmdline::Command> newContactsCreateCmd(const Globals& g) {
  return graphLeaf<ContactOptions>(
      g,
      {.use = "create",
       .shortHelp = "Create a contact",
       .example = "  velmora contacts create --given-name Ann --surname Lee --email ann.lee@example.com"},
      [](cmdline::FlagSet& flags, ContactOptions& o) {
        // The flags come first, then the rule that names them. graphLeaf checks it after obtaining
        // the client and before the body, so a create with only --email fails with this message
        // and CreateContact is not called.
        declareContactFlags(flags, o);
        flags.requireAnyOf({"given-name", "surname"}, "--given-name or --surname is required");
      },
      [](const graph::Client& client, const ContactOptions& o, const Run&) { return graph::People(client).CreateContact(o.input); });
}

std::unique_ptr<cmdline::Command> newContactsUpdateCmd(const Globals& g) {
  return graphLeaf<ContactOptions>(g,
                                   {.use = "update <contact-id>",
                                    .shortHelp = "Update a contact (only the flags you set are changed)",
                                    .exactArgs = 1},
                                   declareContactFlags,
                                   [](const graph::Client& client, const ContactOptions& o, const Run& run) {
                                     // The input is passed on whole, empty fields included;
                                     // leaving those unchanged is up to UpdateContact.
                                     return graph::People(client).UpdateContact(run.arg(0), o.input);
                                   });
}

std::unique_ptr<cmdline::Command> newContactsDeleteCmd(const Globals& g) {
  return graphLeaf<NoOptions>(
      g, {.use = "delete <contact-id>", .shortHelp = "Delete a contact", .exactArgs = 1}, noFlags<NoOptions>,
      [](const graph::Client& client, const NoOptions&, const Run& run) {
        // The result is built only after DeleteContact returns, so a failed deletion prints no
        // "deleted". The ID is echoed from the argument, not taken from a reply.
        graph::People(client).DeleteContact(run.arg(0));
        return contactResult{run.arg(0), "deleted"};
      });
}

// The handlers copy g, but its members are references, so the flag values and settings behind it
// must outlive the returned command.
std::unique_ptr<cmdline::Command> NewContactsCmd(const Globals& g) {
  auto cmd = group("contacts", "List, get, and create Velmora contacts", {"contact"});
  cmd->addCommand(newContactsListCmd(g));
  cmd->addCommand(newContactsGetCmd(g));
  cmd->addCommand(newContactsCreateCmd(g));
  cmd->addCommand(newContactsUpdateCmd(g));
  cmd->addCommand(newContactsDeleteCmd(g));
  return cmd;
}

}  // namespace velmora::commands
