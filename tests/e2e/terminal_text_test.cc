// Text a hostile mailbox sends cannot drive the user's terminal: the text and
// table forms show control characters as escapes, the json form keeps the bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"
#include "e2e/mail_session.h"
#include "e2e/runs.h"

namespace velmora::e2e {
namespace {

using doubles::Answer;

// A title change, a screen clear, a bare carriage return and a C1 CSI, as Graph
// would send them (JSON escapes), beside a folder with an ordinary name.
const std::vector<std::string> kFolders = {
    R"({"id":"f1","displayName":"\u001b]0;pwned\u0007Inbox\u001b[2J","parentFolderId":"root","childFolderCount":0,)"
    R"("unreadItemCount":1,"totalItemCount":2})",
    R"({"id":"f2","displayName":"safe\rEVIL\u009b2J","parentFolderId":"root","childFolderCount":0,)"
    R"("unreadItemCount":0,"totalItemCount":0})",
    R"({"id":"f3","displayName":"Archive","parentFolderId":"root","childFolderCount":0,)"
    R"("unreadItemCount":0,"totalItemCount":0})",
};

class TerminalTextTest : public MailSession {
 protected:
  void SetUp() override {
    graph_.collection("/me/mailFolders", kFolders);
    graph_.answer("GET", "/me/messages/m1",
                  Answer(200, R"({"id":"m1","subject":"Hi\u001b[2J\r\u0085","bodyPreview":"line\r\nnext"})"));
    startSession();
  }
};

TEST_F(TerminalTextTest, TextAndTableFormsShowControlCharactersAsEscapes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      // Columns are as wide as what is shown: the escapes count, the characters they stand for do not.
      {"a table of records",
       {"folders", "list", "-o", "table"},
       "ID  DISPLAYNAME                   PARENTFOLDERID  CHILDFOLDERCOUNT  UNREADITEMCOUNT  TOTALITEMCOUNT\n"
       "f1  \\x1b]0;pwned\\x07Inbox\\x1b[2J  root            0                 1                2\n"
       "f2  safe\\x0dEVIL\\u009b2J          root            0                 0                0\n"
       "f3  Archive                       root            0                 0                0\n"},
      // The lines of a list are JSON, whose C0 escapes are already visible; a C1 character is not.
      {"the text form of a list",
       {"folders", "list", "-o", "text"},
       kFolders[0] + "\n" + kFolders[1] + "\n" + kFolders[2] + "\n"},
      // A carriage return that ends a line is part of the line break.
      {"the text form of a record",
       {"mail", "get", "m1", "-o", "text"},
       "ID: m1\n"
       "Subject: Hi\\x1b[2J\\x0d\\u0085\n"
       "BodyPreview: line\r\nnext\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult r = run(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.want.size()), c.want);
    for (const char raw : {'\x1b', '\x07'}) EXPECT_EQ(r.out.find(raw), std::string::npos);
    EXPECT_EQ(r.out.find("\u009b"), std::string::npos);
  }
}

TEST_F(TerminalTextTest, TheJsonFormKeepsTheBytes) {
  const RunResult r = run({"folders", "list"});
  ASSERT_EQ(r.status, 0) << r.err;
  // C0 characters travel as JSON escapes, a C1 character as its UTF-8 bytes.
  std::string second = kFolders[1];
  second.replace(second.find("\\u009b"), 6, "\u009b");
  EXPECT_EQ(r.out, "[" + kFolders[0] + "," + second + "," + kFolders[2] + "]\n");
}

}  // namespace
}  // namespace velmora::e2e
