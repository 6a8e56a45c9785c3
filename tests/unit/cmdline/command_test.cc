/*
 * Runs whole command lines through a small command tree and checks which handler ran, with which
 * arguments, or which error came out. Program supplies the tree and records what its handlers saw;
 * run() is used for lines that should succeed, and failure() returns the error text, or an empty
 * string if there was none. A table case builds its own Program, so nothing recorded by one line
 * shows up in the next.
 */
#include "cmdline/command.h"

#include <gtest/gtest.h>

#include "test_program.h"

namespace velmora::cmdline {
namespace {

using testing::Program;

TEST(Command, DispatchesToTheNamedCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* wantRan;
    std::vector<std::string> wantArgs;
  };
  // Flags and their values are skipped while the command is looked for: in -o text --account=a
  // mail -o x get 42 the words left are mail, get and 42. The search ends at a command without
  // sub-commands, so calendar mail passes mail on as an argument.
  const Case cases[] = {
      {"nested", {"mail", "list"}, "prog mail list", {}},
      {"alias", {"m", "list", "a"}, "prog mail list", {"a"}},
      {"second alias", {"cal"}, "prog calendar", {}},
      {"leaf ignores extra words", {"version", "x", "y"}, "prog version", {"x", "y"}},
      {"hidden still runs", {"secret"}, "prog secret", {}},
      {"exact args met", {"mail", "get", "42"}, "prog mail get", {"42"}},
      {"command word after flags",
       {"-o", "text", "--account=a", "mail", "-o", "x", "get", "42"},
       "prog mail get",
       {"42"}},
      {"sub-command names below a leaf are arguments", {"calendar", "mail"}, "prog calendar", {"mail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.run(c.words);
    EXPECT_EQ(p.ran, c.wantRan);
    EXPECT_EQ(p.args, c.wantArgs);
    EXPECT_EQ(p.out.str(), "");
  }
}

TEST(Command, UnknownTopLevelCommandFailsWithSuggestions) {
  struct Case {
    const char* name;
    std::string word;
    const char* want;
  };
  // A suggestion needs a visible command name that is near the word or starts with it, with case
  // ignored: vers leads to version by prefix, mial to mail by closeness. Aliases do not count, so
  // cax gets no hint although cal is one edit away. The word is quoted with escapes, which keeps
  // line feeds and invalid bytes out of the message.
  const Case cases[] = {
      {"nothing close", "bogus", "unknown command \"bogus\" for \"prog\""},
      {"typo", "versoin", "unknown command \"versoin\" for \"prog\"\n\nDid you mean this?\n\tversion\n"},
      {"other case", "VERSION", "unknown command \"VERSION\" for \"prog\"\n\nDid you mean this?\n\tversion\n"},
      {"close to a name, not to an alias", "mial",
       "unknown command \"mial\" for \"prog\"\n\nDid you mean this?\n\tmail\n"},
      {"prefix", "vers", "unknown command \"vers\" for \"prog\"\n\nDid you mean this?\n\tversion\n"},
      {"aliases are not suggested", "cax", "unknown command \"cax\" for \"prog\""},
      {"one edit away", "hel", "unknown command \"hel\" for \"prog\"\n\nDid you mean this?\n\thelp\n"},
      {"hidden never suggested", "secre", "unknown command \"secre\" for \"prog\""},
      {"quoted", "a\"b\n", "unknown command \"a\\\"b\\n\" for \"prog\""},
      {"invalid utf-8", "\xff\xfe\xfd\xfc", "unknown command \"\\xff\\xfe\\xfd\\xfc\" for \"prog\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    // The value json must not be taken for the command, and the trailing list must not be looked
    // up once c.word is unknown.
    EXPECT_EQ(p.failure({"-o", "json", c.word, "list"}), c.want);
    EXPECT_EQ(p.ran, "");
    EXPECT_EQ(p.out.str(), "") << "no usage on error";
    EXPECT_EQ(p.err.str(), "") << "errors are the caller's to print";
  }
}

TEST(Command, GroupsPrintTheirHelp) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* wantStart;
  };
  // An unknown word is an error only directly below the root; after mail, bogus just brings up the
  // help of mail.
  const Case cases[] = {
      {"root alone", {}, "prog is a test program.\nIt does things.\n\nUsage:\n  prog [command]\n"},
      {"root with only flags", {"-o", "text"}, "prog is a test program."},
      {"group alone", {"mail"}, "Read and send mail\n\nUsage:\n  prog mail [command]\n"},
      {"unknown word below the top", {"mail", "bogus"}, "Read and send mail\n\nUsage:"},
      {"help flag on a leaf", {"mail", "list", "--help"}, "List messages\n\nUsage:\n  prog mail list [flags]\n"},
      {"help shorthand", {"mail", "send", "-h"}, "Send a message\n\nUsage:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    p.run(c.words);
    EXPECT_EQ(p.ran, "");
    EXPECT_TRUE(p.out.str().starts_with(c.wantStart)) << p.out.str();
  }
}

TEST(Command, ChecksArgumentCountAndRequiredFlags) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
  };
  // A required flag has to be given, not filled: -s with an empty value passes. Missing flags are
  // reported together in one message. Help comes before these checks, so mail send --help succeeds
  // without --to.
  const Case cases[] = {
      {"too few arguments", {"mail", "get"}, "accepts 1 arg(s), received 0"},
      {"too many arguments", {"mail", "get", "a", "b"}, "accepts 1 arg(s), received 2"},
      {"arguments after double dash count", {"mail", "get", "--", "-x"}, ""},
      {"both required flags missing", {"mail", "send"}, "required flag(s) \"to\", \"subject\" not set"},
      {"one required flag missing", {"mail", "send", "--to", "a"}, "required flag(s) \"subject\" not set"},
      {"required flags given", {"mail", "send", "--to", "a", "-s", ""}, ""},
      {"help skips the checks", {"mail", "send", "--help"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    EXPECT_EQ(p.failure(c.words), c.want);
    if (*c.want != '\0') {
      EXPECT_EQ(p.ran, "") << "the handler must not run";
    }
  }
}

TEST(Command, HandlerReadsInheritedFlagsAndContext) {
  Program p;
  support::Context context;
  // Calls execute() directly, so the test holds the address that the handler must report back.
  p.root->execute({"--account", "bob@x.com", "mail", "list"}, context);
  EXPECT_EQ(p.accountSeen, "bob@x.com");
  EXPECT_EQ(p.contextSeen, &context);
  EXPECT_THROW(p.list->context(), support::Error) << "no context outside a run";
  EXPECT_THROW(p.list->flagString("nope"), support::Error);
  EXPECT_THROW(p.list->flagString("top"), support::Error) << "not a string flag";
}

TEST(Command, HandlerErrorsPassThroughUnchanged) {
  Program p;
  p.list->setHandler([](Command&, const std::vector<std::string>&) {
    throw support::Error("listing messages: ", support::Error("boom"));
  });
  try {
    p.run({"mail", "list"});
    ADD_FAILURE() << "no error";
  } catch (const support::Error& e) {
    EXPECT_EQ(e.message(), "listing messages: boom");
    // Stops the test on null, since the next line follows the pointer.
    ASSERT_NE(e.cause(), nullptr);
    EXPECT_EQ(e.cause()->message(), "boom");
  }
}

TEST(Command, TreeAccess) {
  Program p;
  Command* mail = p.root->findCommand("m");
  ASSERT_NE(mail, nullptr);
  EXPECT_EQ(mail->name(), "mail");
  EXPECT_EQ(mail->aliases(), std::vector<std::string>{"m"});
  EXPECT_EQ(&p.list->root(), p.root.get());
  EXPECT_EQ(p.list->parent(), mail);
  std::vector<std::string> names;
  for (const Command* c : mail->commands()) names.push_back(c->name());
  EXPECT_EQ(names, (std::vector<std::string>{"list", "send", "get"}));
  EXPECT_NE(p.list->ownFlag("folder"), nullptr);
  EXPECT_EQ(p.list->ownFlag("account"), nullptr) << "inherited, not its own";
  // An inherited flag is the same object seen from root and leaf, not a copy, so a value set
  // through one is visible through the other.
  EXPECT_EQ(p.root->ownFlag("account"), p.list->lookupFlag("account"));
}

TEST(Command, HostileInputEndsInErrorOrSuccess) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    const char* want;
  };
  // An empty word counts as a command name and is unknown, while a lone dash or a double dash
  // leaves the root without a command, which is no error. The shorthand byte 0xFF is shown as the
  // character U+00FF, but the word after it keeps the raw byte. The word with a nul needs its
  // explicit length, because a plain literal would end at ma.
  const Case cases[] = {
      {"empty word", {""}, "unknown command \"\" for \"prog\""},
      {"lone dash", {"-"}, ""},
      {"lone double dash", {"--"}, ""},
      {"double dash then unknown", {"--", "bogus"}, ""},
      {"three dashes", {"---x"}, "bad flag syntax: ---x"},
      {"dash equals", {"-="}, "unknown shorthand flag: '=' in -="},
      {"invalid utf-8 long flag", {"--\xff"}, "unknown flag: --\xff"},
      {"invalid utf-8 shorthand", {"mail", "list", "-\xff"}, "unknown shorthand flag: '\u00ff' in -\xff"},
      {"flag needing a value at the end", {"mail", "--output"}, "flag needs an argument: --output"},
      {"nul byte",
       {std::string("ma\0il", 5)},
       "unknown command \"ma\\x00il\" for \"prog\"\n\nDid you mean this?\n\tmail\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Program p;
    EXPECT_EQ(p.failure(c.words), c.want);
  }
}

TEST(Command, ManyWords) {
  std::vector<std::string> words = {"mail", "list"};
  // Half of the 5000 words are flags and half are arguments, hence 2500 arguments below.
  for (int i = 0; i < 5000; ++i) words.push_back(i % 2 ? "-u" : "word");
  Program p;
  p.run(words);
  EXPECT_EQ(p.args.size(), 2500u);
  EXPECT_TRUE(p.unread);

  std::vector<std::string> unknown(5000, std::string(1000, 'x'));
  // The fixed text and the opening quote take 17 characters, so 20 reach three characters into the
  // long word.
  EXPECT_EQ(p.failure(unknown).substr(0, 20), "unknown command \"xxx");
}

}  // namespace
}  // namespace velmora::cmdline
