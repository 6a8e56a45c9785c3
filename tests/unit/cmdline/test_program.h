/*
 * Constructing a Program builds the command tree, binds its flags to the object's own fields and
 * installs handlers that capture this. A test then calls run or failure, which execute the words
 * from the root; the chosen handler stores its path and arguments through record, and the test
 * inspects the fields and streams. Since the tree keeps pointers into the object, a Program must
 * stay at the address where it was constructed.
 */
#pragma once
// A small program tree shared by the framework tests: prog with persistent --output
// and --account, a "mail" group (list, send, get), "calendar", "version" and a
// hidden "secret", all writing to captured streams.

#include <chrono>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmdline/command.h"
#include "support/cancel.h"

namespace velmora::cmdline::testing {

// Nothing here resets the fields or streams between runs, so a second run on the same object
// appends to the captured text, and ran and args keep their old values if no handler is reached.
struct Program {
  std::string output, account, folder, subject;
  bool unread = false, all = false;
  std::int64_t top = 0, skip = 0;
  std::vector<std::string> to;
  std::chrono::nanoseconds every{};

  std::string ran;                // path of the handler that ran
  std::vector<std::string> args;  // its positional arguments
  std::string accountSeen;        // --account as the list handler read it by name
  // The context passed by run is a local variable there, so a pointer to it must not be
  // dereferenced once run has returned.
  support::Context* contextSeen = nullptr;

  std::ostringstream out, err;
  // Owns the whole tree. It is declared after the flag targets and streams, so it is destroyed
  // before the things it refers to.
  std::unique_ptr<Command> root;
  // Not owned: points at the list command inside the tree and is valid as long as root is.
  Command* list = nullptr;

  Program() {
    root = std::make_unique<Command>("prog");
    root->setShortHelp("Prog does things");
    root->setLongHelp("prog is a test program.\nIt does things.");
    root->setOut(out);
    root->setErr(err);
    root->persistentFlags().addString(&output, "output", "o", "json", "Output format: json, text, table");
    // An empty shorthand gives the flag a long form alone, and the empty default is left out of
    // the help text.
    root->persistentFlags().addString(&account, "account", "", "", "Target account");

    // The group gets no handler, and its usage line therefore reads "prog mail [command]" without
    // a "[flags]" form.
    auto mail = std::make_unique<Command>("mail");
    mail->setAliases({"m"});
    mail->setShortHelp("Read and send mail");

    auto listCmd = std::make_unique<Command>("list");
    listCmd->setShortHelp("List messages");
    listCmd->setExample("  prog mail list --unread\n  prog mail list -t 5");
    listCmd->flags().addBool(&unread, "unread", "u", false, "Only unread messages");
    listCmd->flags().addBool(&all, "all", "a", false, "All folders");
    listCmd->flags().addInt(&top, "top", "t", 25, "Number of messages");
    listCmd->flags().addInt(&skip, "skip", "", 0, "Messages to skip");
    listCmd->flags().addString(&folder, "folder", "f", "inbox", "Folder name");
    // Ninety seconds appears in the help as 1m30s.
    listCmd->flags().addDuration(&every, "every", "", std::chrono::seconds(90), "Poll interval");
    listCmd->setHandler([this](Command& cmd, const std::vector<std::string>& a) {
      record(cmd, a);
      // Reads a flag defined on the root by name through the subcommand, which checks that
      // persistent flags can be reached from below.
      accountSeen = cmd.flagString("account");
      contextSeen = &cmd.context();
    });
    // The pointer comes from the returned reference because listCmd is empty after the move.
    list = &mail->addCommand(std::move(listCmd));

    auto send = std::make_unique<Command>("send");
    send->setShortHelp("Send a message");
    // Both flags of this command are required, yet "mail send -h" has to print help without them.
    send->flags().addStringList(&to, "to", "", {}, "Recipient (repeatable)").markRequired();
    send->flags().addString(&subject, "subject", "s", "", "Subject").markRequired();
    send->setHandler([this](Command& cmd, const std::vector<std::string>& a) { record(cmd, a); });
    mail->addCommand(std::move(send));

    // The first word is the command's name; the rest is shown in the usage line, as in "prog mail
    // get <id> [flags]".
    auto get = std::make_unique<Command>("get <id>");
    get->setShortHelp("Get one message");
    get->setExactArgs(1);
    get->setHandler([this](Command& cmd, const std::vector<std::string>& a) { record(cmd, a); });
    mail->addCommand(std::move(get));
    root->addCommand(std::move(mail));

    auto calendar = std::make_unique<Command>("calendar");
    calendar->setAliases({"cal"});
    calendar->setShortHelp("Manage events");
    calendar->setHandler([this](Command& cmd, const std::vector<std::string>& a) { record(cmd, a); });
    root->addCommand(std::move(calendar));

    auto version = std::make_unique<Command>("version");
    version->setShortHelp("Print the version");
    version->setHandler([this](Command& cmd, const std::vector<std::string>& a) { record(cmd, a); });
    root->addCommand(std::move(version));

    auto secret = std::make_unique<Command>("secret");
    // A hidden command keeps its handler but is left out of the root's command list.
    secret->setHidden(true);
    secret->setHandler([this](Command& cmd, const std::vector<std::string>& a) { record(cmd, a); });
    root->addCommand(std::move(secret));
  }

  void record(Command& cmd, const std::vector<std::string>& a) {
    ran = cmd.commandPath();
    args = a;
  }

  // Runs one command line; support::Error propagates.
  void run(const std::vector<std::string>& words) {
    // A new context for each call keeps one run's state out of the next.
    support::Context context;
    root->execute(words, context);
  }

  // Runs one command line and returns its error message, or "" on success.
  std::string failure(const std::vector<std::string>& words) {
    // Catches support::Error alone; any other exception reaches the test.
    try {
      run(words);
    } catch (const support::Error& e) {
      return e.message();
    }
    return "";
  }
};

}  // namespace velmora::cmdline::testing
