#pragma once
// The mail resources as Graph reports them: messages and their delta entries,
// folders, attachments and the automatic-reply settings; and the inputs of the
// mail operations that have no JSON form of their own.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "graph/records_common.h"
#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

struct Message {
  std::string ID;
  std::string Subject;
  std::string BodyPreview;
  std::optional<ItemBody> Body;
  std::optional<Recipient> From;
  json::List<Recipient> ToRecipients;
  json::List<Recipient> CcRecipients;
  std::string ReceivedDateTime;
  std::string SentDateTime;
  bool IsRead = false;
  bool HasAttachments = false;
  std::string WebLink;
  std::string ParentFolderID;
  json::List<Recipient> BccRecipients;  // stands here, not beside the other lists: written JSON keeps this order
  json::List<std::string> Categories;
  std::string Importance;
  bool IsDraft = false;
  std::string ConversationID;
};

struct removedInfo {
  std::string Reason;
};

// One entry of a delta response: a message, or with Removed set, the ID of a
// message that left the folder.
struct deltaMessage : Message {
  std::optional<removedInfo> Removed;
};

struct MailFolder {
  std::string ID;
  std::string DisplayName;
  std::string ParentFolderID;
  std::int64_t ChildFolderCount = 0;
  std::int64_t UnreadItemCount = 0;
  std::int64_t TotalItemCount = 0;
};

struct Attachment {
  std::string ID;
  std::string Name;
  std::string ContentType;
  std::int64_t Size = 0;
  bool IsInline = false;
  std::string ContentBytes;  // base64

  // The content bytes that ContentBytes encodes. Throws "attachment %q has no
  // content bytes (use GetAttachment for the full object)" when it is empty (as
  // in a listing), or "decoding attachment content: ..." for malformed base64.
  std::string DecodeContent() const;
};

// A local file to attach to an outgoing message; never written or read as JSON.
struct FileAttachment {
  std::string Name;          // the file's base name
  std::string ContentType;   // a media type
  std::string ContentBytes;  // the file's bytes
  // The file's length in bytes when ContentBytes does not hold it whole: a file
  // of the inline bound or more is not read past the bound. 0 otherwise.
  std::uint64_t Size = 0;
  // Where a regular file of the inline bound or more is read again, range by
  // range, when it is uploaded; empty for content held whole (or a stream).
  std::string Path;
};

struct AutomaticRepliesSetting {
  std::string Status;
  std::string ExternalAudience;
  std::string InternalReplyMessage;
  std::string ExternalReplyMessage;
  std::optional<DateTimeTimeZone> ScheduledStartDate;
  std::optional<DateTimeTimeZone> ScheduledEndDate;
};

struct mailboxSettings {
  graph::AutomaticRepliesSetting AutomaticRepliesSetting;
};

// A new message to send or to store as a draft; ContentType is "Text" or "HTML".
struct MessageInput {
  std::string Subject;
  std::string Body;
  std::string ContentType;
  std::vector<std::string> To;
  std::vector<std::string> Cc;
  std::vector<std::string> Bcc;
  bool SaveToSentItems = false;
  std::vector<FileAttachment> Attachments;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::Message> {
  using M = graph::Message;
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &M::ID), field("Subject", "subject", &M::Subject),
      field("BodyPreview", "bodyPreview", &M::BodyPreview), field("Body", "body", &M::Body, kOmitEmpty),
      field("From", "from", &M::From, kOmitEmpty),
      field("ToRecipients", "toRecipients", &M::ToRecipients, kOmitEmpty),
      field("CcRecipients", "ccRecipients", &M::CcRecipients, kOmitEmpty),
      field("ReceivedDateTime", "receivedDateTime", &M::ReceivedDateTime, kOmitEmpty),
      field("SentDateTime", "sentDateTime", &M::SentDateTime, kOmitEmpty), field("IsRead", "isRead", &M::IsRead),
      field("HasAttachments", "hasAttachments", &M::HasAttachments),
      field("WebLink", "webLink", &M::WebLink, kOmitEmpty),
      field("ParentFolderID", "parentFolderId", &M::ParentFolderID, kOmitEmpty),
      field("BccRecipients", "bccRecipients", &M::BccRecipients, kOmitEmpty),
      field("Categories", "categories", &M::Categories, kOmitEmpty),
      field("Importance", "importance", &M::Importance, kOmitEmpty),
      field("IsDraft", "isDraft", &M::IsDraft, kOmitEmpty),
      field("ConversationID", "conversationId", &M::ConversationID, kOmitEmpty));
};

template <>
struct Record<graph::removedInfo> {
  static constexpr auto fields = std::make_tuple(field("Reason", "reason", &graph::removedInfo::Reason));
};

template <>
struct Record<graph::deltaMessage> {
  static constexpr auto fields = std::tuple_cat(
      Record<graph::Message>::fields,
      std::make_tuple(field("Removed", "@removed", &graph::deltaMessage::Removed, kOmitEmpty)));
};

template <>
struct Record<graph::MailFolder> {
  using F = graph::MailFolder;
  static constexpr auto fields = std::make_tuple(
      field("ID", "id", &F::ID), field("DisplayName", "displayName", &F::DisplayName),
      field("ParentFolderID", "parentFolderId", &F::ParentFolderID, kOmitEmpty),
      field("ChildFolderCount", "childFolderCount", &F::ChildFolderCount),
      field("UnreadItemCount", "unreadItemCount", &F::UnreadItemCount),
      field("TotalItemCount", "totalItemCount", &F::TotalItemCount));
};

template <>
struct Record<graph::Attachment> {
  using A = graph::Attachment;
  static constexpr auto fields =
      std::make_tuple(field("ID", "id", &A::ID), field("Name", "name", &A::Name),
                      field("ContentType", "contentType", &A::ContentType), field("Size", "size", &A::Size),
                      field("IsInline", "isInline", &A::IsInline),
                      field("ContentBytes", "contentBytes", &A::ContentBytes, kOmitEmpty));
};

template <>
struct Record<graph::AutomaticRepliesSetting> {
  using S = graph::AutomaticRepliesSetting;
  static constexpr auto fields = std::make_tuple(
      field("Status", "status", &S::Status), field("ExternalAudience", "externalAudience", &S::ExternalAudience, kOmitEmpty),
      field("InternalReplyMessage", "internalReplyMessage", &S::InternalReplyMessage, kOmitEmpty),
      field("ExternalReplyMessage", "externalReplyMessage", &S::ExternalReplyMessage, kOmitEmpty),
      field("ScheduledStartDate", "scheduledStartDateTime", &S::ScheduledStartDate, kOmitEmpty),
      field("ScheduledEndDate", "scheduledEndDateTime", &S::ScheduledEndDate, kOmitEmpty));
};

template <>
struct Record<graph::mailboxSettings> {
  static constexpr auto fields = std::make_tuple(
      field("AutomaticRepliesSetting", "automaticRepliesSetting", &graph::mailboxSettings::AutomaticRepliesSetting));
};

}  // namespace velmora::json
