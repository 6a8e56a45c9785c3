/*
 * Checks how mail input becomes the JSON that Graph expects, and which input is refused first. The
 * helpers build inputs in steps: to() gives the least that has a recipient, withAttachment() adds
 * one file and everything() fills in the rest, while errorOf() turns a thrown support::Error into
 * text that a table row can compare. File sizes sit on both sides of the inline bound of 3145728
 * bytes. The last test puts a client in front of a GraphDouble and reads the double's request log
 * to show that nothing was sent.
 */
#include "graph/compose.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "doubles/graph_double.h"
#include "graph/client.h"
#include "graph/mail.h"
#include "json/writer.h"
#include "support/error.h"

namespace velmora::graph {
namespace {

// An empty result stands for "no error", so rows that expect none can be compared in the same way
// as the others. An exception of another type passes through and fails the test.
std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const support::Error& e) {
    return e.message();
  }
  return "";
}

TEST(ComposeTest, ToRecipientsKeepsEachAddressAsTyped) {
  // No addresses give a null value, not an empty array.
  EXPECT_TRUE(toRecipients({}).null());
  // The display-name form is not split into name and address, and the blanks around x stay. The
  // angle brackets differ only because the writer escapes them.
  EXPECT_EQ(json::toJson(toRecipients({"a@example.com", "Smith, Bob <b@example.com>", " x "})),
            R"([{"emailAddress":{"address":"a@example.com"}},)"
            R"({"emailAddress":{"address":"Smith, Bob \u003cb@example.com\u003e"}},{"emailAddress":{"address":" x "}}])");
}

TEST(ComposeTest, BuildAttachmentsEncodesAndBoundsEachFile) {
  struct Case {
    const char* name;
    std::vector<FileAttachment> files;
    std::string want;       // JSON of the objects, when no error
    std::string wantError;
  };
  const std::string under(3145727, 'u');
  // A file can be too large by its content or by the size it states: the last row has empty
  // content and is still refused at 5000000000, a figure that needs more than 32 bits.
  const Case cases[] = {
      {"none", {}, "[]", ""},
      {"type given and missing",
       {{"a.txt", "text/plain; charset=utf-8", "hi", 0, ""}, {"b.bin", "", std::string("\0\xff", 2), 0, ""}},
       R"([{"@odata.type":"#microsoft.graph.fileAttachment","name":"a.txt","contentType":"text/plain; charset=utf-8","contentBytes":"aGk="},)"
       R"({"@odata.type":"#microsoft.graph.fileAttachment","name":"b.bin","contentType":"application/octet-stream","contentBytes":"AP8="}])",
       ""},
      {"one byte under the bound", {{"u.bin", "x/y", under, 0, ""}}, "", ""},
      {"content at the bound",
       {{"ok.txt", "", "ok", 0, ""}, {"big.bin", "", std::string(3145728, 'b'), 0, ""}},
       "",
       "attachment \"big.bin\" is 3145728 bytes; inline attachments must be under 3145728 bytes (3MB)"},
      {"a file sized but not read", {{"huge\tname.iso", "", "", 5000000000, ""}}, "",
       "attachment \"huge\\tname.iso\" is 5000000000 bytes; inline attachments must be under 3145728 bytes (3MB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<inlineAttachment> got;
    EXPECT_EQ(errorOf([&] { got = buildAttachments(c.files); }), c.wantError);
    // A refusal is thrown before got is assigned, which leaves no objects to compare.
    if (!c.wantError.empty()) continue;
    if (!c.want.empty()) {
      EXPECT_EQ(json::toJson(got), c.want);
    } else {
      // Base64 turns each started group of 3 bytes into 4 characters: 3145727 bytes make 1048575
      // full groups and one of 2 bytes, so 1048576 * 4 = 4194304.
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].ContentBytes.size(), 4194304u);
    }
  }
}

MessageInput to(const std::string& address) {
  MessageInput input;
  input.To = {address};
  return input;
}

// Works on its own copy of the input, so calls can be nested around to() or an empty MessageInput.
MessageInput withAttachment(MessageInput input, FileAttachment file) {
  input.Attachments.push_back(std::move(file));
  return input;
}

MessageInput everything() {
  MessageInput input = withAttachment(to("a@example.com"), {"n.txt", "text/plain", "x", 0, ""});
  input.Subject = "S";
  input.Body = "<p>B</p>\n";
  input.ContentType = "HTML";
  input.Cc = {"c1@example.com", "c2@example.com"};
  input.Bcc = {"d@example.com"};
  input.SaveToSentItems = true;
  return input;
}

Attachment attachment(const std::string& name, const std::string& contentBytes) {
  Attachment a;
  a.Name = name;
  a.ContentBytes = contentBytes;
  return a;
}

TEST(ComposeTest, BuildMessageHasTheMembersThatApply) {
  struct Case {
    const char* name;
    MessageInput input;
    std::string want;
  };
  const Case cases[] = {
      {"the least: empty subject and a Text body", to("a@example.com"),
       R"({"subject":"","body":{"contentType":"Text","content":""},)"
       R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}}]})"},
      {"everything; saving plays no part", everything(),
       R"({"subject":"S","body":{"contentType":"HTML","content":"\u003cp\u003eB\u003c/p\u003e\n"},)"
       R"("toRecipients":[{"emailAddress":{"address":"a@example.com"}}],)"
       R"("ccRecipients":[{"emailAddress":{"address":"c1@example.com"}},{"emailAddress":{"address":"c2@example.com"}}],)"
       R"("bccRecipients":[{"emailAddress":{"address":"d@example.com"}}],)"
       R"("attachments":[{"@odata.type":"#microsoft.graph.fileAttachment","name":"n.txt",)"
       R"("contentType":"text/plain","contentBytes":"eA=="}]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(json::toJson(buildMessage(c.input)), c.want);
  }
  // The size field is 0 here, so the figure in the refusal comes from the content itself.
  const MessageInput big = withAttachment(to("a@example.com"), {"big.bin", "", std::string(3145728, 'b'), 0, ""});
  EXPECT_EQ(errorOf([&] { buildMessage(big); }),
            "attachment \"big.bin\" is 3145728 bytes; inline attachments must be under 3145728 bytes (3MB)");
}

TEST(ComposeTest, DecodeContentNeedsWellFormedContent) {
  struct Case {
    const char* name;
    Attachment attachment;
    std::string want;
    std::string wantError;
  };
  const Case cases[] = {
      {"content", attachment("a.txt", "aGVsbG8="), "hello", ""},
      {"none, as listed", attachment("say \"hi\".txt", ""), "",
       R"(attachment "say \"hi\".txt" has no content bytes (use GetAttachment for the full object))"},
      {"malformed", attachment("a.txt", "aGVsbG8"), "",
       "decoding attachment content: illegal base64 data at input byte 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got;
    // A throw leaves got empty, as the refused rows want it. The malformed text has 7 characters:
    // "aGVs" fills one group of four and "bG8" falls short, so the error names byte 4, where the
    // second group starts.
    EXPECT_EQ(errorOf([&] { got = c.attachment.DecodeContent(); }), c.wantError);
    EXPECT_EQ(got, c.want);
  }
}

TEST(ComposeTest, OperationsRefuseMissingRecipientsBeforeAnyRequest) {
  doubles::GraphDouble graph;
  // Any POST would succeed, so a request sent by mistake would show in the log checked at the end
  // and not as a transport error.
  graph.answer("POST", ".*", doubles::Answer(201, "{}"));
  graph.start();
  Endpoint endpoint;
  endpoint.defaultRoot = graph.root();
  const Client client("tok", endpoint);
  // No recipient is reported before an oversized attachment.
  const MessageInput noTo = withAttachment(MessageInput{}, {"big.bin", "", std::string(3145728, 'b'), 0, ""});
  const std::string want = "a message needs at least one recipient";
  EXPECT_EQ(errorOf([&] { Mail(client).SendMail(noTo); }), want);
  EXPECT_EQ(errorOf([&] { Mail(client).CreateDraft(noTo); }), want);
  EXPECT_EQ(errorOf([&] { Mail(client).ForwardDraft("m1", "c", {}); }), want);
  EXPECT_TRUE(graph.requests().empty());
}

}  // namespace
}  // namespace velmora::graph
