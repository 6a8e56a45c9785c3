// `mail send`, `draft`, `send-draft`, `reply` and `forward`, run as a user
// would against the Graph double: bodies from their four sources and the
// editor, attached files, and the exact requests and output.

#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "doubles/loopback_socket.h"
#include "e2e/mail_session.h"
#include "support/crypto.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using doubles::Answer;

// A draft as Graph returns it after storing one.
constexpr const char* kStoredDraft =
    R"({"@odata.context":"https://graph.example/$metadata#messages/$entity","@odata.etag":"W/\"e\"",)"
    R"("id":"draft-1","subject":"Plan","bodyPreview":"Draft for review",)"
    R"("body":{"contentType":"text","content":"Draft for review"},)"
    R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}],"ccRecipients":[],)"
    R"("bccRecipients":[],"receivedDateTime":"2024-06-01T10:00:00Z","sentDateTime":"2024-06-01T10:00:00Z",)"
    R"("isRead":true,"hasAttachments":false,"webLink":"https://outlook.example/?ItemID=draft-1&v=1",)"
    R"("parentFolderId":"drafts-id","importance":"normal","isDraft":true,"conversationId":"c9"})";
// How velmora writes it.
constexpr const char* kStoredDraftJSON =
    R"({"id":"draft-1","subject":"Plan","bodyPreview":"Draft for review",)"
    R"("body":{"contentType":"text","content":"Draft for review"},)"
    R"("toRecipients":[{"emailAddress":{"name":"Bob","address":"bob@example.com"}}],)"
    R"("receivedDateTime":"2024-06-01T10:00:00Z","sentDateTime":"2024-06-01T10:00:00Z","isRead":true,)"
    R"("hasAttachments":false,"webLink":"https://outlook.example/?ItemID=draft-1\u0026v=1",)"
    R"("parentFolderId":"drafts-id","importance":"normal","isDraft":true,"conversationId":"c9"})";

// The stand-in editor: logs its name, argument count, argument and the file's
// mode and size, then acts by the name it was called by.
constexpr const char* kEditorScript = R"sh(#!/bin/sh
name=$(basename "$0")
echo "$name $# $1 $(stat -c %a:%s "$1")" >> "$HOME/editor.log"
case "$name" in
  failing-editor) exit 1 ;;
  killed-editor) kill -KILL $$ ;;
  vanishing-editor) rm -f "$1" ;;
  *) printf 'Typed in %s\n' "$name" > "$1" ;;
esac
)sh";

std::string message(const std::string& to, const std::string& extra = "") {
  // The address is spliced in without escaping, so it must not contain a quote or backslash. extra
  // goes in just before the closing brace and must bring its own leading comma.
  return R"({"subject":"","body":{"contentType":"Text","content":""},"toRecipients":[{"emailAddress":{"address":")" +
         to + R"("}}])" + extra + "}";
}

class ComposeTest : public MailSession {
 protected:
  void SetUp() override {
    graph_.answer("POST", "/me/sendMail", Answer(202, ""));
    graph_.answer("POST", "/me/messages", Answer(201, kStoredDraft));
    // Sending answers 202 without content unless the path contains "broken". The send of a draft
    // can thus fail while its creation succeeds.
    graph_.answer("POST", "/me/messages/.+/send", [](const httplib::Request& r) {
      if (r.path.find("broken") != std::string::npos) return doubles::graphError(500, "InternalError", "boom");
      return Answer(202, "");
    });
    // The three actions share one answer whose ID names both the action and the source message:
    // createReply on M1 returns "createReply-of-M1". Tests can tell from it which draft was
    // printed or sent.
    for (const char* action : {"createReply", "createReplyAll", "createForward"}) {
      graph_.answer("POST", std::string("/me/messages/(.+)/") + action, [action](const httplib::Request& r) {
        const std::string id = r.matches[1];
        return Answer(201, R"({"id":")" + std::string(action) + "-of-" + id +
                               R"(","subject":"RE: Hello","bodyPreview":"Thanks","isRead":true,)"
                               R"("hasAttachments":false,"isDraft":true})");
      });
    }
    startSession();
    bin_ = sandbox_.home() + "/bin";
    tmp_ = sandbox_.home() + "/tmp";
    fs::create_directories(bin_);
    fs::create_directories(tmp_);
    // The same script is stored under every name, and it decides what to do from the name it was
    // called by. "vi" is among them for the fallback when no editor is set.
    for (const char* name : {"fake-editor", "other-editor", "vi", "failing-editor", "killed-editor", "vanishing-editor"}) {
      const std::string path = bin_ + "/" + name;
      writeFile(path, kEditorScript);
      // The owner needs the execute right, or the lookup in PATH would not run the script.
      fs::permissions(path, fs::perms::owner_all);
    }
    sandbox_.env["PATH"] = bin_ + ":" + std::string(std::getenv("PATH"));
    // A directory of its own lets leftInTmp see exactly what velmora leaves behind.
    sandbox_.env["TMPDIR"] = tmp_;
    // Set to empty so that an editor chosen in the environment of the test run has no influence.
    // Tests that want a particular one set it themselves.
    sandbox_.env["VISUAL"] = "";
    sandbox_.env["EDITOR"] = "";
  }

  // Creates missing parent directories, so a name such as "reports/q1.pdf" works, and returns the
  // path below the work directory.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = work_ + "/" + name;
    fs::create_directories(fs::path(path).parent_path());
    writeFile(path, content);
    return path;
  }

  std::string editorLog() const { return readFile(sandbox_.home() + "/editor.log"); }
  // Removing a log that does not exist is no error, so this can be called before the first run.
  void clearEditorLog() const { fs::remove(sandbox_.home() + "/editor.log"); }

  // Names left in the temporary directory.
  std::string leftInTmp() const {
    // Empty when the directory is. Each name is followed by a space, so a failed comparison lists
    // the leftovers.
    std::string names;
    for (const auto& e : fs::directory_iterator(tmp_)) names += e.path().filename().string() + " ";
    return names;
  }

  // The one request of a run, expected to be a POST to target with a JSON body.
  doubles::RecordedRequest onlyPost(const std::string& target) {
    const auto seen = taken();
    // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros need a function returning void.
    // The check below keeps seen[0] from being read when no request came; an empty one is returned
    // then.
    EXPECT_EQ(seen.size(), 1u);
    if (seen.empty()) return {};
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, target);
    EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok-e2e");
    return seen[0];
  }

  std::string bin_;
  // What TMPDIR points to unless a test changes it.
  std::string tmp_;
};

TEST_F(ComposeTest, SendPostsTheMessageAndEchoesTheRecipients) {
  const RunResult r = run({"mail", "send", "--to", "a@example.com", "--to", "Smith, Bob <b@example.com>", "--cc",
                           "c1@example.com", "--cc", "c2@example.com", "--bcc", "d@example.com", "--subject", "Hi",
                           "--body", "Hello there"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, R"({"status":"sent","to":["a@example.com","Smith, Bob \u003cb@example.com\u003e"]})"
                   "\n");
  const auto req = onlyPost("/v1.0/me/sendMail");
  // Both sides pass through canonical(), so the expected text need not follow the layout in which
  // velmora writes the body.
  EXPECT_EQ(canonical(req.body),
            canonical(R"({"saveToSentItems":true,"message":{"subject":"Hi",)"
                      R"("body":{"contentType":"Text","content":"Hello there"},)"
                      R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}},)"
                      R"({"emailAddress":{"address":"Smith, Bob <b@example.com>"}}],)"
                      R"("ccRecipients":[{"emailAddress":{"address":"c1@example.com"}},)"
                      R"({"emailAddress":{"address":"c2@example.com"}}],)"
                      R"("bccRecipients":[{"emailAddress":{"address":"d@example.com"}}]}})"));
}

// Shows what is left out and what is defaulted. Unused cc and bcc lists are absent rather than
// empty, while subject and body are sent even when blank.
TEST_F(ComposeTest, SendMessageShapes) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantBody;
  };
  // Only the exact value "html" selects HTML; "HTML" and "markdown" both end up as Text. The last
  // case adds a second --to to the one every case starts with, and its spaces must arrive
  // untouched.
  const Case cases[] = {
      {"no subject, no body source, no cc or bcc", {},
       R"({"saveToSentItems":true,"message":)" + message("a@example.com") + "}"},
      {"--no-save", {"--no-save"}, R"({"saveToSentItems":false,"message":)" + message("a@example.com") + "}"},
      {"--content-type html", {"--content-type", "html", "--body", "<p>x</p>"},
       R"({"saveToSentItems":true,"message":{"subject":"","body":{"contentType":"HTML","content":"<p>x</p>"},)"
       R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}}]}})"},
      {"--content-type HTML is not html", {"--content-type", "HTML", "--body", "<p>x</p>"},
       R"({"saveToSentItems":true,"message":{"subject":"","body":{"contentType":"Text","content":"<p>x</p>"},)"
       R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}}]}})"},
      {"--content-type markdown", {"--content-type", "markdown"},
       R"({"saveToSentItems":true,"message":)" + message("a@example.com") + "}"},
      {"addresses neither trimmed nor checked", {"--to", " not an address "},
       R"({"saveToSentItems":true,"message":{"subject":"","body":{"contentType":"Text","content":""},)"
       R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}},{"emailAddress":{"address":" not an address "}}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "send", "--to", "a@example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(canonical(onlyPost("/v1.0/me/sendMail").body), canonical(c.wantBody));
  }
}

TEST_F(ComposeTest, SendPrintsItsResultInEachForm) {
  struct Case {
    const char* output;
    std::string want;
  };
  // For this result the table form is the same as the text form, with the recipients in brackets
  // and separated by spaces.
  const Case cases[] = {
      {"json", R"({"status":"sent","to":["a@example.com","b@example.com"]})"
               "\n"},
      {"text", "status: sent\nto: [a@example.com b@example.com]\n"},
      {"table", "status: sent\nto: [a@example.com b@example.com]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = run({"mail", "send", "--to", "a@example.com", "--to", "b@example.com", "-o", c.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    // The requests are of no interest here and are taken just to empty the record.
    taken();
  }
}

// The order is --body, --body-file, --body-stdin, then --editor. A source that loses is not an
// error, it is simply not used.
TEST_F(ComposeTest, BodySourcesFollowTheirPrecedence) {
  const std::string bodyFile = file("body.txt", "From the file\n");
  // An editor is available in every case, so whether it runs depends on the flags alone.
  sandbox_.env["EDITOR"] = "fake-editor";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string stdinText;
    std::string wantContent;
    bool wantEditor;
  };
  // An empty --body counts as not given, which lets the next source speak. The file and stdin
  // cases end in newlines to show that the text is passed on without trimming.
  const Case cases[] = {
      {"--body wins over the file and the editor", {"--body", "x", "--body-file", bodyFile, "--editor"}, "", "x", false},
      {"an empty --body falls through to stdin", {"--body", "", "--body-stdin"}, "From stdin", "From stdin", false},
      {"the file wins over stdin and the editor", {"--body-file", bodyFile, "--body-stdin", "--editor"}, "ignored",
       "From the file\n", false},
      {"stdin wins over the editor", {"--body-stdin", "--editor"}, "piped\n\n", "piped\n\n", false},
      {"the editor", {"--editor"}, "", "Typed in fake-editor\n", true},
      {"no source at all", {}, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A log left over from an earlier case would make the check at the end report an editor that
    // did not run in this one.
    clearEditorLog();
    std::vector<std::string> args{"mail", "send", "--to", "a@example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args, c.stdinText);
    ASSERT_EQ(r.status, 0) << r.err;
    const json::Value body = parsed(onlyPost("/v1.0/me/sendMail").body);
    // Compares the whole body object, so a wrong contentType or an additional field fails as well
    // as wrong content.
    EXPECT_EQ(json::toJson(body.as<json::Object>().at("message").as<json::Object>().at("body")),
              json::toJson(json::Object{{"contentType", "Text"}, {"content", c.wantContent}}));
    EXPECT_EQ(!editorLog().empty(), c.wantEditor) << editorLog();
  }
}

// An empty variable counts as unset: with VISUAL empty EDITOR is used, and with both empty vi. The
// content sent names the script that ran, which confirms the choice a second time.
TEST_F(ComposeTest, TheEditorIsVisualThenEditorThenVi) {
  struct Case {
    const char* visual;
    const char* editor;
    std::string wantRun;
  };
  const Case cases[] = {
      {"other-editor", "fake-editor", "other-editor"},
      {"", "fake-editor", "fake-editor"},
      {"", "", "vi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantRun);
    clearEditorLog();
    sandbox_.env["VISUAL"] = c.visual;
    sandbox_.env["EDITOR"] = c.editor;
    const RunResult r = run({"mail", "draft", "--to", "a@example.com", "--editor"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(kStoredDraftJSON) + "\n");
    const json::Value body = parsed(onlyPost("/v1.0/me/messages").body);
    EXPECT_EQ(json::toJson(body.as<json::Object>().at("body")),
              json::toJson(json::Object{{"contentType", "Text"}, {"content", "Typed in " + c.wantRun + "\n"}}));
    // One argument: a new, empty file of mode 600 named velmora-compose-<digits>.txt in TMPDIR, gone afterwards.
    const std::regex logged(c.wantRun + " 1 " + tmp_ + "/velmora-compose-[0-9]+\\.txt 600:0\n");
    // The script logs before it writes, so the size of 0 is that of the file as velmora created
    // it. The whole log must match, which also rules out a second start.
    EXPECT_TRUE(std::regex_match(editorLog(), logged)) << editorLog();
    EXPECT_EQ(leftInTmp(), "");
  }
}

// The editor must see the user's settings but neither of the two secrets that velmora takes from
// the environment.
TEST_F(ComposeTest, TheEditorInheritsTheEnvironmentWithoutTheSecrets) {
  const std::string editor = bin_ + "/env-editor";
  // This editor dumps its environment to a file and then writes a body, so that the command goes
  // on and succeeds.
  writeFile(editor, "#!/bin/sh\nenv > \"$HOME/editor.env\"\nprintf 'Typed\\n' > \"$1\"\n");
  fs::permissions(editor, fs::perms::owner_all);
  sandbox_.env["EDITOR"] = "env-editor";
  sandbox_.env["VELMORA_CLIENT_SECRET"] = "client-secret-value";
  sandbox_.env["VELMORA_SESSION_TOKEN"] = "session-token-value";
  sandbox_.env["EDITOR_SETTING"] = "kept";
  const RunResult r = run({"mail", "draft", "--to", "a@example.com", "--editor"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The newline put in front lets the searches for "\nNAME=" also find a variable on the first
  // line.
  const std::string env = "\n" + readFile(sandbox_.home() + "/editor.env");
  EXPECT_NE(env.find("\nEDITOR_SETTING=kept\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nHOME=" + sandbox_.home() + "\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("VELMORA_CLIENT_SECRET"), std::string::npos) << env;
  EXPECT_EQ(env.find("VELMORA_SESSION_TOKEN"), std::string::npos) << env;
  // Both secrets end in "-value", so this finds them under any variable name, not just their own.
  EXPECT_EQ(env.find("-value"), std::string::npos) << env;
}

// Whatever goes wrong, before the editor starts, while it runs or after it ends, no request may be
// made and no temporary file may remain.
TEST_F(ComposeTest, EditorFailuresSendNothingAndLeaveNoFile) {
  struct Case {
    const char* visual;
    std::string tmpdir;  // "" keeps the sandbox's
    std::string wantError;  // a regular expression
  };
  const std::string missingTmp = sandbox_.home() + "/no-such-tmp";
  // The editor setting is taken as one program name: neither split at spaces nor handed to a
  // shell, so "fake-editor -w" is not found and "touch pwned" is not run. The dollar sign in $PATH
  // is escaped because the texts are regular expressions.
  const Case cases[] = {
      {"failing-editor", "", R"(running editor "failing-editor": exit status 1)"},
      {"killed-editor", "", R"(running editor "killed-editor": signal: killed)"},
      {"no-such-editor", "",
       R"(running editor "no-such-editor": exec "no-such-editor": executable file not found in \$PATH)"},
      {"fake-editor -w", "",
       R"(running editor "fake-editor -w": exec "fake-editor -w": executable file not found in \$PATH)"},
      {"fake-editor;touch pwned", "",
       R"(running editor "fake-editor;touch pwned": exec "fake-editor;touch pwned": executable file not found in \$PATH)"},
      {"vanishing-editor", "",
       "reading edited body: open " + tmp_ + "/velmora-compose-[0-9]+\\.txt: no such file or directory"},
      {"fake-editor", missingTmp,
       "creating temp file: open " + missingTmp + "/velmora-compose-[0-9]+\\.txt: no such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.visual);
    sandbox_.env["VISUAL"] = c.visual;
    // Set anew for every case, or the missing directory of one case would carry over to those
    // after it.
    sandbox_.env["TMPDIR"] = c.tmpdir.empty() ? tmp_ : c.tmpdir;
    for (const char* command : {"send", "draft"}) {
      // Runs in the work directory, since that is where a shell would create "pwned" if the
      // setting were interpreted; the check after the loop looks there.
      const RunResult r = runVia("", work_, {"mail", command, "--to", "a@example.com", "--editor"});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      // The complete message must match. A pattern is needed because the digits in the temporary
      // file's name vary.
      EXPECT_TRUE(std::regex_match(errorMessage(r), std::regex(c.wantError))) << errorMessage(r);
      EXPECT_TRUE(taken().empty());
      EXPECT_EQ(leftInTmp(), "");
    }
  }
  // Outside the loop, so it covers all cases and both commands.
  EXPECT_FALSE(fs::exists(work_ + "/pwned"));
}

// Each source that cannot be read must end the command with an error, never with a message sent
// without its text.
TEST_F(ComposeTest, ReadFailuresOfTheBodySendNothing) {
  const std::string missing = work_ + "/missing.txt";
  RunResult r = run({"mail", "send", "--to", "a@example.com", "--body-file", missing});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(errorMessage(r), "reading --body-file: open " + missing + ": no such file or directory");
  // A directory can be opened but not read, so the message says "read" where the one for the
  // missing file says "open".
  r = run({"mail", "send", "--to", "a@example.com", "--body-file", work_});
  EXPECT_EQ(errorMessage(r), "reading --body-file: read " + work_ + ": is a directory");
  // Standard input that cannot be read is a failure, not an empty body.
  r = runVia("exec < \"$HOME\";", work_, {"mail", "send", "--to", "a@example.com", "--body-stdin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), "reading body from stdin: read /dev/stdin: is a directory");
  // No requests were taken in between, so this covers all three runs.
  EXPECT_TRUE(taken().empty());
}

// A body is never cut, at the attachment bound or anywhere else; Graph judges its size.
TEST_F(ComposeTest, LargeBodiesAreSentWhole) {
  // Marks both ends of the text, so that a piece missing at the front or the back is noticed. The
  // size must be at least 10 bytes to hold both marks.
  auto body = [](std::size_t size) {
    std::string text(size, 'x');
    text.replace(0, 6, "Start\n");
    text.replace(text.size() - 4, 4, "END\n");
    return text;
  };
  // 100 MiB is far above the 3145728 bytes allowed for an inline attachment, so applying that
  // bound to bodies would show here.
  const std::string fromFile = body(100u << 20);
  const std::string fromStdin = body(32u << 20);
  const std::string bodyFile = file("big.txt", fromFile);
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string input;
    // A reference, which saves another copy of a very large string. The strings it refers to are
    // declared before the cases and outlive them.
    const std::string& want;
  };
  const Case cases[] = {
      {"100 MiB from a file", {"--body-file", bodyFile}, "", fromFile},
      {"32 MiB from standard input", {"--body-stdin"}, fromStdin, fromStdin},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "send", "--to", "a@example.com"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args, c.input);
    ASSERT_EQ(r.status, 0) << r.err;
    const json::Value sent = parsed(onlyPost("/v1.0/me/sendMail").body);
    const auto& content =
        sent.as<json::Object>().at("message").as<json::Object>().at("body").as<json::Object>().at("content");
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings on failure, up to 100
    // MiB each. The size is reported instead.
    EXPECT_TRUE(content.as<std::string>() == c.want) << "sent " << content.as<std::string>().size() << " bytes";
  }
}

// The media type follows from the content, not from the extension: the .docx is reported as
// application/zip and the text named .pdf as text/plain. The name sent is the last part of the
// path, so reports/q1.pdf becomes q1.pdf.
TEST_F(ComposeTest, AttachmentsAreSniffedNamedAndEncoded) {
  struct Case {
    const char* path;  // below the work directory
    std::string content;
    const char* wantName;
    const char* wantType;
  };
  // Contents with zero bytes are given with an explicit length, as the string would otherwise end
  // at the first one. Some literals are split after a hex escape because a following letter such
  // as f would be read as another hex digit.
  const Case cases[] = {
      {"reports/q1.pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Type /Catalog >>\n", "q1.pdf", "application/pdf"},
      {"image.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x01", 20), "image.png", "image/png"},
      {"anim.gif", std::string("GIF89a\x01\0\x01\0\x80\0\0", 13), "anim.gif", "image/gif"},
      {"report.docx", std::string("PK\x03\x04\x14\0\x06\0", 8) + "[Content_Types].xml", "report.docx",
       "application/zip"},
      {"clip.mp4", std::string("\0\0\0\x18" "ftypisom\0\0\x02\0" "isommp41\0\0\0\x08" "free", 32), "clip.mp4",
       "video/mp4"},
      {"not-really.pdf", "Grüße — plain text named like a PDF\n", "not-really.pdf", "text/plain; charset=utf-8"},
      {"junk.bin", std::string("\x13\x37\0\x01\xFE\xFF\x80\x7F junk", 13), "junk.bin", "application/octet-stream"},
  };
  std::vector<std::string> args{"mail", "send", "--to", "a@example.com", "--body", "see attached"};
  // Filled in the order of the --attach flags, and the request has to list the attachments in that
  // same order.
  json::Array want;
  for (const auto& c : cases) {
    const std::string path = file(c.path, c.content);
    args.push_back("--attach");
    // The first as typed relative to the working directory, the others by their full path.
    args.push_back(want.empty() ? "./" + std::string(c.path) : path);
    json::Object object;
    object["@odata.type"] = "#microsoft.graph.fileAttachment";
    object["name"] = c.wantName;
    object["contentType"] = c.wantType;
    // The expected value is encoded from the bytes in the table, so any change to the content on
    // its way fails the comparison.
    object["contentBytes"] = support::base64Std(c.content);
    want.emplace_back(std::move(object));
  }
  // Runs in the work directory, without which the first path, "./reports/q1.pdf", would not be
  // found.
  const RunResult r = runVia("", work_, args);
  ASSERT_EQ(r.status, 0) << r.err;
  const json::Value body = parsed(onlyPost("/v1.0/me/sendMail").body);
  EXPECT_EQ(json::toJson(body.as<json::Object>().at("message").as<json::Object>().at("attachments")),
            json::toJson(json::Value(want)));
}

TEST_F(ComposeTest, TheInlineBoundIsPerFile) {
  // One byte less than 3 * 1048576 = 3145728, hence the largest size that can still go inline.
  const std::string under = file("under.bin", std::string(3145727, 'u'));
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::vector<std::size_t> wantSizes;
  };
  // The sizes are written out next to the files, so the length check below does not depend on
  // reading the files back.
  const Case cases[] = {
      {"one byte under the bound", {under}, {3145727}},
      {"two of 1 MiB", {file("one-a.txt", std::string(1u << 20, 'a')), file("one-b.txt", std::string(1u << 20, 'b'))},
       {1u << 20, 1u << 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "draft", "--to", "a@example.com"};
    for (const auto& f : c.files) {
      args.push_back("--attach");
      args.push_back(f);
    }
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const json::Value body = parsed(onlyPost("/v1.0/me/messages").body);
    const auto& attachments = body.as<json::Object>().at("attachments").as<json::Array>();
    // Asserted before the loop, which indexes the attachments by the number of files.
    ASSERT_EQ(attachments.size(), c.files.size());
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      const auto& bytes = attachments[i].as<json::Object>().at("contentBytes").as<std::string>();
      EXPECT_EQ(bytes, support::base64Std(readFile(c.files[i])));
      // Base64 turns every three bytes, or a remainder of them, into four characters: 3145727
      // bytes give 4 * 1048576 = 4194304, and 1 MiB gives 4 * 349526 = 1398104.
      EXPECT_EQ(bytes.size(), 4 * ((c.wantSizes[i] + 2) / 3));
    }
  }
}

// When several inputs are wrong, the first in a fixed order is reported: the body, then reading
// the files, then the missing recipient. `send` and `draft` must agree on it.
TEST_F(ComposeTest, InputFailuresAreReportedInTheirOrderAndSendNothing) {
  // Exactly at the bound, where inline attachments are no longer allowed since they must be
  // smaller. The cases using it have an earlier failure to report, so its size is not what they
  // complain about.
  const std::string atBound = file("at-bound.bin", std::string(3145728, 'b'));
  const std::string small = file("small.txt", "small");
  const std::string huge = work_ + "/huge.bin";
  {
    // resize_file needs an existing file, so an empty one is created and closed first.
    std::ofstream(huge).close();
    fs::resize_file(huge, 64ull << 30);  // sparse: reading it whole would take minutes and 64 GiB
  }
  const std::string missing = work_ + "/missing.pdf";
  // The common end of the message about the inline bound; the case puts the file's name and size
  // in front.
  const std::string bound = " bytes; inline attachments must be under 3145728 bytes (3MB)";
  sandbox_.env["EDITOR"] = "fake-editor";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantError;
    bool wantEditor;
  };
  // The sparse file is refused with its full size, 64 * 2^30 = 68719476736 bytes. /dev/zero has no
  // end, so its reading must stop at the bound, and 3145728 is the number of bytes reported. In
  // the case without --to the editor still runs, because the body is obtained before the
  // recipients are checked.
  const Case cases[] = {
      {"a sparse file is refused by its size", {"--to", "a@example.com", "--attach", huge},
       "attachment \"huge.bin\" is 68719476736 bytes; attachments must be at most 157286400 bytes (150MB)", false},
      {"a stream is read up to the bound", {"--to", "a@example.com", "--attach", "/dev/zero"},
       "attachment \"zero\" is 3145728" + bound, false},
      {"a directory", {"--to", "a@example.com", "--attach", work_},
       "reading --attach \"" + work_ + "\": read " + work_ + ": is a directory", false},
      {"no --to, after the editor and every file", {"--editor", "--attach", small, "--attach", atBound},
       "at least one --to recipient is required", true},
      {"an unreadable file before a missing --to", {"--attach", small, "--attach", missing, "--attach", atBound},
       "reading --attach \"" + missing + "\": open " + missing + ": no such file or directory", false},
      {"the body before the files", {"--body-file", missing, "--attach", missing},
       "reading --body-file: open " + missing + ": no such file or directory", false},
  };
  for (const auto& c : cases) {
    for (const char* command : {"send", "draft"}) {
      SCOPED_TRACE(std::string(c.name) + " / " + command);
      clearEditorLog();
      std::vector<std::string> args{"mail", command};
      args.insert(args.end(), c.flags.begin(), c.flags.end());
      const RunResult r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(errorMessage(r), c.wantError);
      // Shows how far the command got: the editor may have run only in the case that asks for it.
      EXPECT_EQ(!editorLog().empty(), c.wantEditor);
      EXPECT_TRUE(taken().empty());
    }
  }
}

// What is printed is the draft as the server returned it, not the message sent. JSON leaves out
// the @odata fields and the empty recipient lists, while the text form shows absent values as
// <nil> or [].
TEST_F(ComposeTest, DraftPrintsTheStoredDraft) {
  struct Case {
    const char* output;
    std::string want;
  };
  const Case cases[] = {
      {"json", std::string(kStoredDraftJSON) + "\n"},
      {"text",
       "ID: draft-1\nSubject: Plan\nBodyPreview: Draft for review\nBody: &{text Draft for review}\nFrom: <nil>\n"
       "ToRecipients: [{{Bob bob@example.com}}]\nCcRecipients: []\nReceivedDateTime: 2024-06-01T10:00:00Z\n"
       "SentDateTime: 2024-06-01T10:00:00Z\nIsRead: true\nHasAttachments: false\n"
       "WebLink: https://outlook.example/?ItemID=draft-1&v=1\nParentFolderID: drafts-id\nBccRecipients: []\n"
       "Categories: []\nImportance: normal\nIsDraft: true\nConversationID: c9\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = run({"mail", "draft", "--to", "bob@example.com", "--cc", "c@example.com", "--bcc",
                             "d@example.com", "--subject", "Plan", "--body", "Draft for review", "-o", c.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    // A draft is posted as the bare message: unlike for sendMail, there is no "message" wrapper
    // and no saveToSentItems.
    EXPECT_EQ(canonical(onlyPost("/v1.0/me/messages").body),
              canonical(R"({"subject":"Plan","body":{"contentType":"Text","content":"Draft for review"},)"
                        R"("toRecipients":[{"emailAddress":{"address":"bob@example.com"}}],)"
                        R"("ccRecipients":[{"emailAddress":{"address":"c@example.com"}}],)"
                        R"("bccRecipients":[{"emailAddress":{"address":"d@example.com"}}]})"));
  }
  // The table form of one record is its text form.
  const RunResult r = run({"mail", "draft", "--to", "bob@example.com", "-o", "table"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The first 12 characters are the whole first line with its newline, enough to tell this form
  // from JSON or a table with columns.
  EXPECT_EQ(r.out.substr(0, 12), "ID: draft-1\n");
}

// A POST without a body, as Graph accepts it: a zero length, no media type.
void expectEmptyPost(const doubles::RecordedRequest& r, const std::string& target) {
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, target);
  // The length must be stated even though it is zero, because the double answers a POST without
  // one with 411.
  EXPECT_EQ(r.header("Content-Length"), "0");
  EXPECT_FALSE(r.hasHeader("Content-Type"));
  EXPECT_EQ(r.body, "");
}

// The ID contains a slash, which has to be encoded as %2F to stay within one path segment, while
// the equals signs stay as they are. The printed result shows the ID as the user typed it.
TEST_F(ComposeTest, SendDraftPostsNoBody) {
  struct Case {
    const char* output;
    std::string want;
  };
  const Case cases[] = {
      {"json", R"({"message_id":"AAMk/x==","status":"sent"})"
               "\n"},
      {"text", "message_id: AAMk/x==\nstatus: sent\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    const RunResult r = run({"mail", "send-draft", "AAMk/x==", "-o", c.output});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.want);
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u);
    expectEmptyPost(seen[0], "/v1.0/me/messages/AAMk%2Fx==/send");
  }
}

// Without --send the command stops at the draft and prints it. --all changes the action in the
// path, and a comment decides whether there is a request body at all.
TEST_F(ComposeTest, ReplyCreatesADraft) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantTarget;
    std::string wantBody;  // "" for none
  };
  const Case cases[] = {
      {"no comment: no body at all", {}, "/v1.0/me/messages/AAMk%2Fx==/createReply", ""},
      {"--all", {"--all"}, "/v1.0/me/messages/AAMk%2Fx==/createReplyAll", ""},
      {"a comment", {"--body", "Thanks!"}, "/v1.0/me/messages/AAMk%2Fx==/createReply", R"({"comment":"Thanks!"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "reply", "AAMk/x=="};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    // The last part of the target is the action, and the double builds the draft's ID from it:
    // ".../createReply" leads to "createReply-of-AAMk/x==". The slash in that ID shows that %2F
    // was decoded on arrival.
    const std::string action = c.wantTarget.substr(c.wantTarget.rfind('/') + 1);
    EXPECT_EQ(r.out, R"({"id":")" + action + R"(-of-AAMk/x==","subject":"RE: Hello","bodyPreview":"Thanks",)"
                                             R"("isRead":true,"hasAttachments":false,"isDraft":true})"
                                             "\n");
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u);
    // An empty wantBody stands for a POST without content, which differs from sending {} or an
    // empty comment.
    if (c.wantBody.empty()) {
      expectEmptyPost(seen[0], c.wantTarget);
    } else {
      EXPECT_EQ(seen[0].target, c.wantTarget);
      EXPECT_EQ(seen[0].header("Content-Type"), "application/json");
      EXPECT_EQ(canonical(seen[0].body), canonical(c.wantBody));
    }
  }
}

// --send takes two requests: the first creates the draft, the second sends it by the ID from the
// first answer. The result then names the draft and not the original message M1.
TEST_F(ComposeTest, ReplyAndForwardSendTheNewDraftWithSend) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string wantFirst;
    std::string wantDraft;
  };
  const Case cases[] = {
      {"reply", {"mail", "reply", "M1", "--body", "x", "--send"}, "/v1.0/me/messages/M1/createReply",
       "createReply-of-M1"},
      {"reply to all", {"mail", "reply", "M1", "--all", "--send"}, "/v1.0/me/messages/M1/createReplyAll",
       "createReplyAll-of-M1"},
      {"forward", {"mail", "forward", "M1", "--to", "a@example.com", "--send"}, "/v1.0/me/messages/M1/createForward",
       "createForward-of-M1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"message_id":")" + c.wantDraft + R"(","status":"sent"})"
                                                          "\n");
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].target, c.wantFirst);
    // Using the ID of the new draft here proves that it was taken from the answer, since M1 alone
    // would lead to another target.
    expectEmptyPost(seen[1], "/v1.0/me/messages/" + c.wantDraft + "/send");
  }
}

// Without an ID there is no draft to address, so the command must stop with an error instead of
// posting to a path with an empty segment.
TEST_F(ComposeTest, ADraftAnswerWithoutAnIDIsNotSent) {
  struct Case {
    std::vector<std::string> args;
    std::string answer;  // Graph's answer to the draft's creation
    std::string wantFirst;
    std::string wantError;
  };
  const std::string reply = "the reply draft came back without an ID; it was not sent";
  const std::string forward = "the forward draft came back without an ID; it was not sent";
  // The ID is missing in four ways: no such field, an empty string, null, and an answer without
  // any content. All of them must give the same kind of error.
  const Case cases[] = {
      {{"mail", "reply", "M1", "--body", "x", "--send"}, R"({"subject":"RE: Hello","isDraft":true})",
       "/v1.0/me/messages/M1/createReply", reply},
      {{"mail", "reply", "M1", "--all", "--send"}, R"({"id":"","subject":"RE: Hello"})",
       "/v1.0/me/messages/M1/createReplyAll", reply},
      {{"mail", "reply", "M1", "--send"}, R"({"id":null})", "/v1.0/me/messages/M1/createReply", reply},
      {{"mail", "forward", "M1", "--to", "a@example.com", "--send"}, "", "/v1.0/me/messages/M1/createForward",
       forward},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantFirst + " answered " + c.answer);
    // The queued answer replaces the usual one for the next request, the creation of the draft,
    // and is used up by it.
    graph_.queue({Answer(201, c.answer)});
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    const auto seen = taken();
    ASSERT_EQ(seen.size(), 1u) << "nothing is sent after the draft";
    EXPECT_EQ(seen[0].target, c.wantFirst);
  }
}

// The source ID "broken" is carried into the draft's ID, "createReply-of-broken". Creating the
// draft succeeds, and the send route then recognises the word and answers 500.
TEST_F(ComposeTest, AFailedSendLeavesTheDraftAndFails) {
  const RunResult r = run({"mail", "reply", "broken", "--send"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(errorMessage(r), R"(graph api error 500: {"error":{"code":"InternalError","message":"boom"}})");
  const auto seen = taken();
  // Two requests and no more: the failed send is not repeated, and the draft is not deleted
  // afterwards.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].target, "/v1.0/me/messages/createReply-of-broken/send");
}

TEST_F(ComposeTest, ForwardSendsTheCommentAndRecipients) {
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string wantBody;
  };
  const Case cases[] = {
      {"no comment still sends an empty one", {"--to", "a@example.com"},
       R"({"comment":"","message":{"toRecipients":[{"emailAddress":{"address":"a@example.com"}}]}})"},
      {"two recipients and a comment", {"--to", "a@example.com", "--to", "b, c@example.com", "--body", "FYI"},
       R"({"comment":"FYI","message":{"toRecipients":[{"emailAddress":{"address":"a@example.com"}},)"
       R"({"emailAddress":{"address":"b, c@example.com"}}]}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"mail", "forward", "M1"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    const RunResult r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, R"({"id":"createForward-of-M1","subject":"RE: Hello","bodyPreview":"Thanks","isRead":true,)"
                     R"("hasAttachments":false,"isDraft":true})"
                     "\n");
    EXPECT_EQ(canonical(onlyPost("/v1.0/me/messages/M1/createForward").body), canonical(c.wantBody));
  }
}

// Wrong arguments are refused before the command itself starts, so neither the account nor
// standard input nor the editor plays a part.
TEST_F(ComposeTest, RefusalsBeforeTheHandler) {
  sandbox_.env["EDITOR"] = "fake-editor";
  // Nobody is signed in: a handler that ran would fail on the account first.
  sandbox_.writeConfig("{}");
  struct Case {
    std::vector<std::string> args;
    std::string wantError;
  };
  // Several cases also ask for the editor or standard input, so a command that went on to collect
  // its body would leave a trace in the editor log or report another error.
  const Case cases[] = {
      {{"mail", "forward", "M1", "--editor", "--body-stdin"}, R"(required flag(s) "to" not set)"},
      {{"mail", "send-draft", "a", "b"}, "accepts 1 arg(s), received 2"},
      {{"mail", "send-draft"}, "accepts 1 arg(s), received 0"},
      {{"mail", "reply", "a", "b", "--editor"}, "accepts 1 arg(s), received 2"},
      {{"mail", "forward", "--to", "a@example.com"}, "accepts 1 arg(s), received 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wantError);
    clearEditorLog();
    const RunResult r = run(c.args, "stdin text");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(errorMessage(r), c.wantError);
    EXPECT_EQ(editorLog(), "");
    EXPECT_TRUE(taken().empty());
  }
  // The client comes first: with nobody signed in, send fails on the account
  // before it reads its body or files.
  const RunResult r = run({"mail", "send", "--editor", "--attach", "/nonexistent"});
  EXPECT_EQ(errorMessage(r), "no active account \u2014 run: velmora auth login");
  EXPECT_EQ(editorLog(), "");
}

// Tests the double itself. The checks of an empty POST mean more if the double turns down one that
// lacks a length.
TEST_F(ComposeTest, TheDoubleRefusesAPostWithoutLength) {
  const int fd = doubles::connectLoopback(AF_INET, graph_.port(), std::chrono::seconds(5));
  ASSERT_GE(fd, 0);
  // Written by hand on a plain socket so that the request has neither Content-Length nor
  // Transfer-Encoding, which an HTTP library might add by itself.
  const std::string request = "POST /v1.0/me/messages/M1/send HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
  char buf[512] = {};
  // Reads one byte less than the buffer holds. As the buffer starts out zeroed, the text is
  // terminated even when the read fills it.
  const ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  ASSERT_GT(n, 0);
  // The first 12 characters cover the protocol version and the status code; the wording after them
  // does not matter.
  EXPECT_EQ(std::string(buf).substr(0, 12), "HTTP/1.1 411");
}

}  // namespace
}  // namespace velmora::e2e
