#include <variant>

#include "commands/compose.h"
#include "commands/mail.h"
#include "commands/results.h"
#include "graph/compose.h"
#include "graph/mail.h"
#include "output/progress.h"
#include "support/quote.h"

namespace velmora::commands {
namespace {

constexpr const char* kNoRecipient = "at least one --to recipient is required";

// Filled through the pointers that declareMessageFlags registers, so the object must outlive flag
// parsing. For draft noSave keeps its default, since that command has no such flag.
struct MessageOptions {
  std::string subject;
  BodyFlags body;
  bool noSave = false;
  Recipients recipients;
  std::vector<std::string> attach;
};

// The flags of send and draft in their order; --no-save only where noSave is given.
void declareMessageFlags(cmdline::FlagSet& flags, MessageOptions& o, bool* noSave) {
  flags.addString(&o.subject, "subject", "", "", "Message subject");
  addBodyFlags(flags, o.body,
               {.body = "Message body",
                .bodyFile = "Read the body from a file",
                .bodyStdin = "Read the body from standard input",
                .editor = "Compose the body in $EDITOR",
                .contentType = "Body content type: text or html"});
  if (noSave != nullptr) flags.addBool(noSave, "no-save", "", false, "Do not save the message to Sent Items");
  addRecipientFlags(flags, o.recipients,
                    {.to = "Recipient address (repeatable)", .cc = "CC address (repeatable)", .bcc = "BCC address (repeatable)"});
  flags.addStringList(&o.attach, "attach", "", {}, "File to attach (repeatable, up to 150MB each)");
  flags.require({"to"}, kNoRecipient);
}

// Body, attachment files, recipients: the steps send and draft share after the
// client, in the order in which their failures are reported.
graph::MessageInput gatherMessage(const Run& run, const MessageOptions& o, bool saveToSentItems) {
  graph::MessageInput input;
  input.Body = resolveBody(o.body, run.in(), run.settings());
  input.Attachments = loadFileAttachments(o.attach);
  run.checkRules();
  input.ContentType = graphContentType(o.body.contentType);
  input.Subject = o.subject;
  input.To = o.recipients.to;
  input.Cc = o.recipients.cc;
  input.Bcc = o.recipients.bcc;
  input.SaveToSentItems = saveToSentItems;
  return input;
}

// Shows each uploaded file's progress on progress; nothing when it is silent.
graph::UploadTally uploadProgress(output::Progress& progress) {
  if (!progress.active()) return {};
  return [&progress](const std::string& name, std::uint64_t done, std::uint64_t total) {
    progress.show("uploading " + name + ": " + output::transferred(done, total));
  };
}

// Shared by reply and forward, though only reply sets all and only forward fills recipients; in
// the other command each keeps its default.
struct AnswerOptions {
  BodyFlags body;
  bool all = false;
  Recipients recipients;
  bool send = false;
};

// The reply or forward draft (kind names it in messages), printed, or sent at once with --send.
void finishAnswer(const Run& run, const graph::Client& client, const graph::Message& draft, bool send,
                  const char* kind) {
  if (!send) {
    run.print(draft);
    return;
  }
  // Without an ID there is nothing to name in the send request.
  if (draft.ID.empty()) {
    throw support::Error(std::string("the ") + kind + " draft came back without an ID; it was not sent");
  }
  graph::Mail(client).SendDraft(draft.ID);
  run.print(messageResult{draft.ID, "sent"});
}

}  // namespace

std::unique_ptr<cmdline::Command> newMailSendCmd(const Globals& g) {
  return graphLeaf<MessageOptions>(
      g,
      {.use = "send",
       .shortHelp = "Send a new message",
       .example = "  velmora mail send --to alice@example.com --subject \"Hello\" --body \"Hi Alice\"\n"
                  "  velmora mail send --to alice@example.com --to bob@example.com --cc carol@example.com "
                  "--subject \"Update\" --body \"<p>Done</p>\" --content-type html\n"
                  "  velmora mail send --to alice@example.com --subject \"Report\" --body-file ./report.txt "
                  "--attach ./report.pdf",
       .inputsBeforeRules = true},
      [](cmdline::FlagSet& flags, MessageOptions& o) { declareMessageFlags(flags, o, &o.noSave); },
      [](const graph::Client& client, const MessageOptions& o, const Run& run) {
        const graph::MessageInput input = gatherMessage(run, o, !o.noSave);
        // After the size bound, which firstUploaded checks first.
        if (const graph::FileAttachment* uploaded = o.noSave ? graph::firstUploaded(input) : nullptr) {
          throw support::Error("--no-save cannot be honoured: attachment " + support::quote(uploaded->Name) +
                               " goes up through a draft, and a sent draft is always kept in Sent Items");
        }
        output::Progress progress = run.progress();
        graph::Mail(client).SendMail(input, uploadProgress(progress));
        return sentMessage{"sent", o.recipients.to};
      });
}

std::unique_ptr<cmdline::Command> newMailDraftCmd(const Globals& g) {
  return graphLeaf<MessageOptions>(
      g,
      {.use = "draft",
       .shortHelp = "Create a draft message (review before sending)",
       .example = "  velmora mail draft --to alice@example.com --subject \"Hello\" --body \"Hi Alice\"\n"
                  "  velmora mail draft --to alice@example.com --cc bob@example.com --bcc carol@example.com "
                  "--subject \"Plan\" --body \"Draft for review\"",
       .inputsBeforeRules = true},
      [](cmdline::FlagSet& flags, MessageOptions& o) { declareMessageFlags(flags, o, nullptr); },
      [](const graph::Client& client, const MessageOptions& o, const Run& run) {
        output::Progress progress = run.progress();
        return graph::Mail(client).CreateDraft(gatherMessage(run, o, false), uploadProgress(progress));
      });
}

std::unique_ptr<cmdline::Command> newMailReplyCmd(const Globals& g) {
  return customLeaf<AnswerOptions, std::variant<graph::Message, messageResult>>(
      g,
      {.use = "reply <message-id>",
       .shortHelp = "Reply to a message (creates a draft by default; --send to send now)",
       .exactArgs = 1},
      [](cmdline::FlagSet& flags, AnswerOptions& o) {
        addBodyFlags(flags, o.body,
                     {.body = "Reply text",
                      .bodyFile = "Read the reply text from a file",
                      .bodyStdin = "Read the reply text from standard input",
                      .editor = "Compose the reply text in $EDITOR"});
        flags.addBool(&o.all, "all", "", false, "Reply to all recipients");
        flags.addBool(&o.send, "send", "", false, "Send immediately instead of leaving a draft");
      },
      [](const Run& run, const AnswerOptions& o) {
        const graph::Client client = run.client();
        const std::string comment = resolveBody(o.body, run.in(), run.settings());
        finishAnswer(run, client, graph::Mail(client).ReplyDraft(run.arg(0), comment, o.all), o.send,
                     "reply");
      });
}

std::unique_ptr<cmdline::Command> newMailForwardCmd(const Globals& g) {
  return customLeaf<AnswerOptions, std::variant<graph::Message, messageResult>>(
      g,
      {.use = "forward <message-id>",
       .shortHelp = "Forward a message (creates a draft by default; --send to send now)",
       .exactArgs = 1},
      [](cmdline::FlagSet& flags, AnswerOptions& o) {
        addRecipientFlags(flags, o.recipients, {.to = "Recipient address (repeatable, required)", .toRequired = true});
        addBodyFlags(flags, o.body,
                     {.body = "Comment to prepend to the forwarded message",
                      .bodyFile = "Read the comment from a file",
                      .bodyStdin = "Read the comment from standard input",
                      .editor = "Compose the comment in $EDITOR"});
        flags.addBool(&o.send, "send", "", false, "Send immediately instead of leaving a draft");
      },
      [](const Run& run, const AnswerOptions& o) {
        const graph::Client client = run.client();
        const std::string comment = resolveBody(o.body, run.in(), run.settings());
        finishAnswer(run, client, graph::Mail(client).ForwardDraft(run.arg(0), comment, o.recipients.to), o.send,
                     "forward");
      });
}

}  // namespace velmora::commands
