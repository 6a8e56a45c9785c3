/*
 * Turns a command tree into manual pages held as plain strings, without touching the disk. The two
 * page builders append sections from top to bottom, and for a command with subcommands
 * describeTree walks everything below it. Text from the tree is escaped piece by piece before it
 * is joined to the macros and font switches, because escaping a finished line would print those
 * switches as text. The set of children that listed returns decides which commands appear, so a
 * hidden command takes its whole subtree with it.
 */
#include "docs/manpage.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "cmdline/flags.h"
#include "support/quote.h"
#include "support/utf8.h"

namespace velmora::docs {
namespace {

// One pass over the bytes. The text counts as starting a line even when the caller appends it
// mid-line, which costs nothing because \& prints as nothing: ".json" becomes "\&.json".
std::string escaped(std::string_view text, bool literal) {
  std::string out;
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    // Set before the branches below, since the non-ASCII one leaves the iteration early.
    lineStart = c == '\n';
    if (c >= 0x80) {
      const support::Decoded d = support::decodeRune(text, i);
      // Even eight hex digits need only 13 bytes with the terminator. The bytes C3 A9 (é) give
      // \[u00E9], and i then moves past both of them.
      char code[16];
      std::snprintf(code, sizeof code, "\\[u%04X]", static_cast<unsigned>(d.rune));
      out += code;
      i += d.size;
      continue;
    }
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-' && literal) {
      out += "\\-";
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out;
}

// Returns a reference into the tree, good for as long as the tree lives; a root yields itself.
const cmdline::Command& rootOf(const cmdline::Command& command) {
  const cmdline::Command* at = &command;
  while (at->parent() != nullptr) at = at->parent();
  return *at;
}

// Cuts only the end, so the indentation of an example's first line survives.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Prose: paragraphs apart at blank lines, each set in fill mode.
std::string paragraphs(const std::string& text) {
  std::string out;
  std::string line;
  bool pendingBreak = false;
  std::size_t start = 0;
  const std::string body = trimmed(text);
  // The last line has no newline, so its end is body.size() and the next start lies one past it,
  // which ends the loop. An empty body makes one pass as a blank line and yields "".
  while (start <= body.size()) {
    std::size_t end = body.find('\n', start);
    if (end == std::string::npos) end = body.size();
    line = body.substr(start, end - start);
    if (line.find_first_not_of(' ') == std::string::npos) {
      // Blank lines before the first text leave no break, and a run of them yields a single .PP.
      pendingBreak = !out.empty();
    } else {
      if (pendingBreak) out += ".PP\n";
      pendingBreak = false;
      // Leading spaces are kept; roff breaks before such a line, so indented lines are not run
      // together with the text above.
      out += roffText(line) + "\n";
    }
    start = end + 1;
  }
  return out;
}

std::string description(const cmdline::Command& command) {
  return command.longHelp().empty() ? command.shortHelp() : command.longHelp();
}

// The docs generator picks the pages it writes with this same test. Keep the two in step, or the
// program page will refer to pages that do not exist.
std::vector<const cmdline::Command*> listed(const cmdline::Command& command) {
  std::vector<const cmdline::Command*> children;
  for (const cmdline::Command* child : command.commands()) {
    if (!child->hidden() && child->name() != "help") children.push_back(child);
  }
  std::sort(children.begin(), children.end(),
            [](const cmdline::Command* a, const cmdline::Command* b) { return a->name() < b->name(); });
  return children;
}

// One tagged paragraph per flag, sorted by name; help's own flag is left to the
// program page.
std::string flagList(std::vector<cmdline::Flag*> flags) {
  std::sort(flags.begin(), flags.end(), [](const cmdline::Flag* a, const cmdline::Flag* b) { return a->name() < b->name(); });
  std::string out;
  for (const cmdline::Flag* flag : flags) {
    // globalFlags writes this entry by hand, so a command whose sole flag is help gets an empty
    // list here and its callers drop the heading.
    if (flag->name() == "help") continue;
    out += ".TP\n";
    // Shorthand "o", name "output" and type "string" give \fB\-o\fR, \fB\-\-output\fR
    // \fIstring\fR.
    if (!flag->shorthand().empty()) out += "\\fB" + roffLiteral("-" + flag->shorthand()) + "\\fR, ";
    out += "\\fB" + roffLiteral("--" + flag->name()) + "\\fR";
    if (!flag->isBool()) out += " \\fI" + roffLiteral(flag->typeName()) + "\\fR";
    out += "\n";
    std::string text = flag->usage();
    if (!flag->defaultIsZero()) {
      text += " (default ";
      // Quoting comes before roffText, so a backslash in the quoted default is escaped along with
      // the rest.
      text += flag->typeName() == "string" ? support::quote(flag->defaultText()) : flag->defaultText();
      text += ")";
    }
    out += roffText(text) + "\n";
  }
  return out;
}

std::string ownFlags(const cmdline::Command& command) {
  // Both sets are joined before flagList sorts, so local and persistent flags appear in one
  // alphabetical run.
  std::vector<cmdline::Flag*> flags = command.flags().all();
  for (cmdline::Flag* flag : command.persistentFlags().all()) flags.push_back(flag);
  return flagList(flags);
}

std::string header(const std::string& name, const std::string& version) {
  std::string upper;
  // Upper-casing must precede the escaping, which would otherwise have its own letters changed,
  // such as \e into \E. Bytes outside a to z pass unchanged.
  for (const char c : name) upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ".TH \"" + roffLiteral(upper) + "\" \"1\" \"\" \"velmora " + roffText(version) + "\" \"velmora Manual\"\n" +
         // No hyphenation, left-aligned: command and flag names stay whole.
         ".nh\n.ad l\n";
}

// use() starts with the command's own name, so the parent's path goes before it: "velmora mail"
// and "list" give "velmora mail list [flags]".
std::string synopsisLine(const cmdline::Command& command) {
  std::string line = command.parent() == nullptr ? command.use() : command.parent()->commandPath() + " " + command.use();
  // A command that only groups others cannot run by itself, so its use line gives way to the form
  // "velmora mail <command> [flags]".
  if (!command.runnable() && !listed(command).empty()) {
    line = command.commandPath() + " <command>";
  }
  return line + " [flags]";
}

// The section of one command below the page's top: use line, aliases,
// description, flags and examples; then the commands below it.
void describeTree(const cmdline::Command& command, std::string& out) {
  out += ".SS \"" + roffLiteral(synopsisLine(command)) + "\"\n";
  if (!command.aliases().empty()) {
    std::string names = command.name();
    for (const std::string& alias : command.aliases()) names += ", " + alias;
    out += "Also: \\fB" + roffLiteral(names) + "\\fR.\n.PP\n";
  }
  out += paragraphs(description(command));
  if (const std::string flags = ownFlags(command); !flags.empty()) {
    out += ".PP\nFlags:\n.RS\n" + flags + ".RE\n";
  }
  if (!command.example().empty()) {
    // .nf keeps the example's line breaks; without the closing .fi and .RE the text after it would
    // stay unfilled and indented.
    out += ".PP\nExamples:\n.PP\n.RS\n.nf\n" + roffLiteral(trimmed(command.example())) + "\n.fi\n.RE\n";
  }
  // Parents come before their children, and each depth uses the same heading level, so the full
  // path in the heading is what shows the nesting.
  for (const cmdline::Command* child : listed(command)) describeTree(*child, out);
}

std::string globalFlags(const cmdline::Command& root) {
  std::string out = ".SH \"GLOBAL FLAGS\"\nEvery command takes these:\n" + flagList(root.persistentFlags().all());
  out += ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help of the command instead of running it.\n";
  return out;
}

}  // namespace

std::string roffText(std::string_view text) { return escaped(text, false); }
std::string roffLiteral(std::string_view text) { return escaped(text, true); }

// Names between the root and the command are left out: "list" below "mail" would give
// "velmora-list". Pass only the root or a direct child of it.
std::string pageName(const cmdline::Command& command) {
  return command.parent() == nullptr ? command.name() : rootOf(command).name() + "-" + command.name();
}

std::string programPage(const cmdline::Command& root, const std::string& version) {
  std::string out = header(root.name(), version);
  // Tools such as whatis and apropos index this "name \- description" form, so it has to stay on
  // one line.
  out += ".SH NAME\n" + roffLiteral(root.name()) + " \\- " + roffText(root.shortHelp()) + "\n";
  out += ".SH SYNOPSIS\n.B " + roffLiteral(root.name()) + "\n\\fIcommand\\fR [\\fIflags\\fR]\n";
  out += ".SH DESCRIPTION\n" + paragraphs(description(root));
  out += ".PP\nEvery command prints its result on standard output as one line of compact JSON, or in the\n"
         "form that \\fB\\-\\-output\\fR names: \\fBtext\\fR, or \\fBtable\\fR for aligned columns.\n";
  out += ".SH COMMANDS\n";
  for (const cmdline::Command* child : listed(root)) {
    out += ".TP\n\\fB" + roffLiteral(child->name()) + "\\fR\n" + roffText(child->shortHelp()) + "; see \\fB" +
           roffLiteral(pageName(*child)) + "\\fR(1).\n";
  }
  out += globalFlags(root);
  // The exit status, environment and files sections are fixed text, not read from the tree; a
  // change in that behaviour has to be repeated here by hand.
  out += ".SH \"EXIT STATUS\"\n"
         "0 when the command succeeded. 1 when it failed: standard error then holds one JSON object whose\n"
         "\"error\" member is the message.\n"
         ".PP\n"
         "Long work (listings with \\fB\\-\\-all\\fR, bulk actions, attachment downloads, a first delta\n"
         "synchronisation, the first synchronisation of a watch) shows its progress on one line of standard\n"
         "error, but only when standard error is a terminal; the line is erased before the result or the\n"
         "error is printed.\n";
  out += ".SH ENVIRONMENT\n"
         ".TP\n.B VELMORA_CONFIG\nAn absolute path ending in .json to use as the configuration file.\n"
         ".TP\n.B GRAPH_API_URL\nAnother Microsoft Graph root for Graph requests.\n"
         ".TP\n.B VELMORA_CLIENT_SECRET\nA client secret sent with token requests.\n"
         ".TP\n.B VELMORA_SESSION_TOKEN\nThe session token of the application that started the program, for a\n"
         "token broker.\n"
         ".TP\n.BR VISUAL ,\\ EDITOR\nThe editor that \\fB\\-\\-editor\\fR opens (VISUAL first, else EDITOR, else vi).\n"
         ".TP\n.B TMPDIR\nWhere the editor's temporary file is made (else /tmp).\n"
         ".TP\n.BR https_proxy ,\\ http_proxy ,\\ all_proxy ,\\ no_proxy\n"
         "The proxy of every request, as curl reads them (upper-case names too, lower case first).\n"
         ".TP\n.BR CURL_CA_BUNDLE ,\\ SSL_CERT_FILE ,\\ SSL_CERT_DIR\n"
         "The certificate authorities to trust instead of the system's bundle, or a hashed directory of more.\n";
  out += ".SH FILES\n.TP\n.I ~/.config/velmora/config.json\n"
         "The application (client) ID, the signed-in accounts with their tokens, the active account and the\n"
         "aliases (mode 0600).\n";
  out += ".SH \"SEE ALSO\"\n";
  const std::vector<const cmdline::Command*> children = listed(root);
  for (std::size_t i = 0; i < children.size(); ++i) {
    // .BR sets the name bold and "(1)" roman with no space between them; a comma follows each
    // entry but the last.
    out += ".BR " + roffLiteral(pageName(*children[i])) + " (1)" + (i + 1 < children.size() ? "," : "") + "\n";
  }
  return out;
}

std::string commandPage(const cmdline::Command& command, const std::string& version) {
  const std::string name = pageName(command);
  std::string out = header(name, version);
  out += ".SH NAME\n" + roffLiteral(name) + " \\- " + roffText(command.shortHelp()) + "\n";
  out += ".SH SYNOPSIS\n.B " + roffLiteral(command.commandPath()) + "\n";
  if (!listed(command).empty()) {
    out += "\\fIcommand\\fR [\\fIflags\\fR]\n";
  } else {
    // Drops the leading command name: "get ID" leaves " ID", printed as "ID [flags]", and a bare
    // "get" leaves just "[flags]". The min keeps substr from throwing when use() is shorter than
    // the name.
    const std::string rest = command.use().substr(std::min(command.use().size(), command.name().size()));
    out += roffLiteral(rest.empty() ? "[flags]" : rest.substr(1) + " [flags]") + "\n";
  }
  out += ".SH DESCRIPTION\n" + paragraphs(description(command));
  const std::vector<const cmdline::Command*> children = listed(command);
  // A command without listed children gets its flags and examples as top-level sections. Otherwise
  // its flags stay within the description, apart from those of the commands described below it.
  if (children.empty()) {
    if (const std::string flags = ownFlags(command); !flags.empty()) out += ".SH FLAGS\n" + flags;
    if (!command.example().empty()) {
      out += ".SH EXAMPLES\n.nf\n" + roffLiteral(trimmed(command.example())) + "\n.fi\n";
    }
  } else {
    if (!command.aliases().empty()) {
      std::string names = command.name();
      for (const std::string& alias : command.aliases()) names += ", " + alias;
      out += ".PP\nAlso: \\fB" + roffLiteral(names) + "\\fR.\n";
    }
    if (const std::string flags = ownFlags(command); !flags.empty()) out += ".PP\nFlags:\n.RS\n" + flags + ".RE\n";
    out += ".SH COMMANDS\n";
    for (const cmdline::Command* child : children) describeTree(*child, out);
  }
  out += globalFlags(rootOf(command));
  out += ".SH \"SEE ALSO\"\n.BR " + roffLiteral(rootOf(command).name()) + " (1)\n";
  return out;
}

}  // namespace velmora::docs
