/*
 * Pins the JSON form of the Graph records: member names, their order, and which empty members are
 * written. Rows either write a record built in place or read JSON into a record and write it
 * again, and the result is compared as an exact string. The last test covers reading alone, where
 * a value of the wrong type must raise an error. Adding, moving or renaming a member of a record
 * changes the strings expected here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "graph/records_batch.h"
#include "graph/records_pages.h"
#include "json/reader.h"
#include "json/writer.h"

namespace velmora::graph {
namespace {

// The JSON that reading text into T and writing it back gives.
template <class T>
std::string roundTrip(const std::string& text) {
  // Members that the text lacks keep the values of a default record, so they appear in the result
  // only if the type writes them when empty.
  T record;
  json::decode(text, record);
  return json::toJson(record);
}

TEST(RecordsTest, WriteFieldsInOrderLeavingOutOnlyTheEmptyOnesThatMayGo) {
  struct Case {
    const char* name;
    // A function and not a finished string, so reading and writing happen inside the loop, after
    // SCOPED_TRACE has put the row's name on record.
    std::function<std::string()> write;
    std::string want;
  };
  // Whether an empty member is written depends on the type. A folder keeps its counts at 0 and a
  // to-do task its empty title, while an empty contact is just "{}". Pages always write their
  // value and tell absent from empty: a default messagesResponse gives null, but a foldersResponse
  // read from [] gives [] again. The same holds for the next link, which is written as "" when
  // there is none. A delta message is written like a message, with the removal marker at the end
  // only if it was read.
  const Case cases[] = {
      {"listed message: no body, the five always-written members present",
       [] { return roundTrip<Message>(R"({"id":"m1","from":{"emailAddress":{"address":"a@x.org"}}})"); },
       R"({"id":"m1","subject":"","bodyPreview":"","from":{"emailAddress":{"address":"a@x.org"}},"isRead":false,"hasAttachments":false})"},
      {"message with every field, Bcc after the folder",
       [] {
         return roundTrip<Message>(
             R"({"conversationId":"c","isDraft":true,"importance":"high","categories":["Red"],
                 "bccRecipients":[{"emailAddress":{"name":"B","address":"b@x.org"}}],"parentFolderId":"f",
                 "webLink":"w","hasAttachments":true,"isRead":true,"sentDateTime":"s","receivedDateTime":"r",
                 "ccRecipients":[],"toRecipients":[{"emailAddress":{"address":"t@x.org"}}],
                 "body":{"contentType":"html","content":"<p>"},"bodyPreview":"p","subject":"S","id":"m2"})");
       },
       R"({"id":"m2","subject":"S","bodyPreview":"p","body":{"contentType":"html","content":"\u003cp\u003e"},)"
       R"("toRecipients":[{"emailAddress":{"address":"t@x.org"}}],"receivedDateTime":"r","sentDateTime":"s",)"
       R"("isRead":true,"hasAttachments":true,"webLink":"w","parentFolderId":"f",)"
       R"("bccRecipients":[{"emailAddress":{"name":"B","address":"b@x.org"}}],"categories":["Red"],)"
       R"("importance":"high","isDraft":true,"conversationId":"c"})"},
      {"keys read in other letter cases", [] { return roundTrip<Message>(R"({"ID":"m3","SUBJECT":"s","IsRead":true})"); },
       R"({"id":"m3","subject":"s","bodyPreview":"","isRead":true,"hasAttachments":false})"},
      {"null leaves a field empty", [] { return roundTrip<Message>(R"({"id":null,"body":null,"categories":null})"); },
       R"({"id":"","subject":"","bodyPreview":"","isRead":false,"hasAttachments":false})"},
      {"removed delta entry", [] { return roundTrip<deltaMessage>(R"({"id":"d1","@removed":{"reason":"deleted"}})"); },
       R"({"id":"d1","subject":"","bodyPreview":"","isRead":false,"hasAttachments":false,"@removed":{"reason":"deleted"}})"},
      {"delta entry of a present message", [] { return roundTrip<deltaMessage>(R"({"id":"d2","subject":"x"})"); },
       R"({"id":"d2","subject":"x","bodyPreview":"","isRead":false,"hasAttachments":false})"},
      {"address without a name", [] { return json::toJson(EmailAddress{"", "a@x.org"}); }, R"({"address":"a@x.org"})"},
      {"folder counts always written", [] { return json::toJson(MailFolder{"f", "Inbox", "", 0, 0, 0}); },
       R"({"id":"f","displayName":"Inbox","childFolderCount":0,"unreadItemCount":0,"totalItemCount":0})"},
      {"attachment without content", [] { return json::toJson(Attachment{"a", "n.txt", "text/plain", 3, false, ""}); },
       R"({"id":"a","name":"n.txt","contentType":"text/plain","size":3,"isInline":false})"},
      {"automatic replies off", [] { return json::toJson(mailboxSettings{{"disabled", "", "", "", {}, {}}}); },
       R"({"automaticRepliesSetting":{"status":"disabled"}})"},
      {"event: start and end always, empty ID left out", [] { return json::toJson(Event{}); },
       R"({"subject":"","start":{"dateTime":"","timeZone":""},"end":{"dateTime":"","timeZone":""}})"},
      {"meeting times without suggestions", [] { return json::toJson(MeetingTimes{}); },
       R"({"meetingTimeSuggestions":null})"},
      {"suggestion", [] { return json::toJson(MeetingTimeSuggestion{0.5, "", {}, ""}); },
       R"({"confidence":0.5,"meetingTimeSlot":{"start":{"dateTime":"","timeZone":""},"end":{"dateTime":"","timeZone":""}}})"},
      {"schedule", [] { return roundTrip<scheduleResponse>(R"({"value":[{"scheduleId":"a@x.org","availabilityView":"02"}]})"); },
       R"({"value":[{"scheduleId":"a@x.org","availabilityView":"02"}]})"},
      {"empty contact", [] { return json::toJson(Contact{}); }, "{}"},
      {"to-do list without a well-known name", [] { return json::toJson(TodoList{"l", "Tasks", false, ""}); },
       R"({"id":"l","displayName":"Tasks"})"},
      {"to-do task with an empty title", [] { return json::toJson(TodoTask{}); }, R"({"title":""})"},
      {"page of an absent list", [] { return json::toJson(messagesResponse{}); }, R"({"value":null,"@odata.nextLink":""})"},
      {"page of an empty list", [] { return roundTrip<foldersResponse>(R"({"value":[]})"); },
       R"({"value":[],"@odata.nextLink":""})"},
      {"delta page", [] { return roundTrip<deltaMessagesResponse>(R"({"@odata.deltaLink":"d","value":[]})"); },
       R"({"value":[],"@odata.nextLink":"","@odata.deltaLink":"d"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.want);
  }
}

// Bodies are nested JSON values in both directions. If they were held as plain strings, they would
// come out in quotes with their inner quotes escaped, and these comparisons would fail.
TEST(RecordsTest, BatchRecordsCarryBodiesAsJSON) {
  struct Case {
    const char* name;
    std::function<std::string()> write;
    std::string want;
  };
  // A missing body and a null body give the same result: the member is left out. Status is a
  // number and is written next to the ID in both forms.
  const Case cases[] = {
      {"request without body or headers", [] { return json::toJson(BatchRequest{"0", "DELETE", "/me/messages/a%2Fb", {}, {}}); },
       R"({"id":"0","method":"DELETE","url":"/me/messages/a%2Fb"})"},
      {"request with body and headers",
       [] {
         // The body object is followed by the headers as a list of name and value pairs, which are
         // written as a JSON object.
         return json::toJson(BatchRequest{"1", "PATCH", "/me/messages/x", json::Object{{"isRead", true}},
                                          {{"Content-Type", "application/json"}}});
       },
       R"({"id":"1","method":"PATCH","url":"/me/messages/x","body":{"isRead":true},"headers":{"Content-Type":"application/json"}})"},
      {"response without body", [] { return roundTrip<BatchResponse>(R"({"id":"0","status":204})"); },
       R"({"id":"0","status":204})"},
      {"response with body kept as JSON, not text",
       [] {
         // The blank after "error": in the input is gone from the result, so the body isn't handed
         // through byte for byte. Code that compares bodies as text has to expect the compact
         // form.
         return roundTrip<BatchResponse>(R"({"id":"1","status":404,"body":{"error": {"code":"ErrorItemNotFound"}}})");
       },
       R"({"id":"1","status":404,"body":{"error":{"code":"ErrorItemNotFound"}}})"},
      {"response body null", [] { return roundTrip<BatchResponse>(R"({"id":"2","status":200,"body":null})"); },
       R"({"id":"2","status":200})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.write(), c.want);
  }
}

TEST(RecordsTest, ReadingTheWrongTypeNamesTheField) {
  Message m;
  try {
    // A string is not turned into a bool, not even "yes". Null is different: the table above shows
    // that it leaves a member empty without an error.
    json::decode(R"({"id":"m","isRead":"yes"})", m);
    FAIL() << "no error";
  } catch (const support::Error& e) {
    // Looks only for the member's name, so the rest of the wording may change. The full message is
    // printed if the name is missing.
    EXPECT_NE(std::string(e.what()).find("isRead"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace velmora::graph
