#pragma once
// A mailbox for completion tests: two stored accounts (bob first, ann active),
// a Graph double that lists each one's top-level folders by the token it is
// shown (ann's over two pages), and the completion request as the scripts send it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doubles/graph_double.h"
#include "e2e/harness.h"

namespace velmora::e2e {

// Folder IDs as Graph writes them: URL-safe base64 with "-", "_" and "=" padding.
inline const std::string kProjectID = "AAMkAGProj-X_1AAA=";
inline const std::string kInboxID = "AAMkAGInbx-2_bAAA=";
inline const std::string kUnicodeID = "AAMkAGUnic-3_cAAA=";
inline const std::string kBobID = "AAMkBBobs-4_dAAA=";

// The well-known names, each on its own line, as every --folder completion begins.
inline const std::string kWellKnown = "inbox\ndrafts\nsentitems\ndeleteditems\narchive\njunkemail\n";
// What follows them for ann: IDs with their display names after a tab, in Graph's order.
inline const std::string kAnnFolders =
    kProjectID + "\tProject X\n" + kInboxID + "\tInbox\n" + kUnicodeID + "\t\u00dcn\u00efcode/Ordner\n";

inline std::string folderJson(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","displayName":")" + name +
         R"(","parentFolderId":"root","childFolderCount":0,"unreadItemCount":1,"totalItemCount":2})";
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graph_.answer("GET", "/me/mailFolders", [this](const httplib::Request& r) { return folders(r); });
    graph_.collection("/me/mailFolders/.+/messages", {});
    graph_.start();
    storeAccounts(4102444800);
    sandbox_.env["GRAPH_API_URL"] = graph_.root();
  }

  // Stores bob and then ann (active), both tokens valid until expiry.
  void storeAccounts(long long expiry) {
    const std::string until = std::to_string(expiry);
    sandbox_.writeConfig(R"({"client_id":"","accounts":[)"
                         R"({"id":"u2","username":"bob@example.com","access_token":"tok-bob","refresh_token":"rt-bob","token_expiry":)" +
                         until +
                         R"(},{"id":"u1","username":"ann@example.com","access_token":"tok-ann","refresh_token":"rt-ann","token_expiry":)" +
                         until + R"(}],"active_account":"u1"})");
  }

  // ann's folders over two pages, bob's on one; any other token is refused.
  doubles::Answer folders(const httplib::Request& r) const {
    const std::string token = r.get_header_value("Authorization");
    if (token == "Bearer tok-ann" && !r.has_param("$skiptoken")) {
      return {200, R"({"value":[)" + folderJson(kProjectID, "Project X") + "," + folderJson(kInboxID, "Inbox") +
                       R"(],"@odata.nextLink":")" + graph_.root() + R"(/me/mailFolders?%24top=100&%24skiptoken=p2"})"};
    }
    if (token == "Bearer tok-ann") {
      return {200, R"({"value":[)" + folderJson(kUnicodeID, "\u00dcn\u00efcode/Ordner") + "]}"};
    }
    if (token == "Bearer tok-bob") return {200, R"({"value":[)" + folderJson(kBobID, "Bob's Folder") + "]}"};
    return doubles::graphError(401, "InvalidAuthenticationToken", "Access token is empty.");
  }

  // The hidden completion request for words (the last one being completed).
  RunResult complete(std::vector<std::string> words) const {
    words.insert(words.begin(), "__complete");
    return sandbox_.run(words);
  }

  doubles::GraphDouble graph_;
  TempHome sandbox_;
};

}  // namespace velmora::e2e
