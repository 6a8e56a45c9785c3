#pragma once
// The request bodies of the mail, folder and task operations as records: what
// Graph is sent, declared once beside the resource records they build on and
// written by the one JSON writer with the omission rules given here.

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "graph/records_common.h"
#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

// A file attached inline to a new message.
struct inlineAttachment {
  std::string ODataType = "#microsoft.graph.fileAttachment";
  std::string Name;
  std::string ContentType;
  std::string ContentBytes;  // base64
};

// A new message as Graph takes it: the recipient lists other than "to" and the
// attachments are sent only when there are any.
struct outgoingMessage {
  std::string Subject;
  ItemBody Body;
  std::vector<Recipient> ToRecipients;
  std::vector<Recipient> CcRecipients;
  std::vector<Recipient> BccRecipients;
  std::vector<inlineAttachment> Attachments;
};

struct sendMailRequest {
  outgoingMessage Message;
  bool SaveToSentItems = false;
};

// A reply's comment; a reply without one is sent with no body at all.
struct replyRequest {
  std::string Comment;
};

struct forwardMessage {
  std::vector<Recipient> ToRecipients;
};

// A forward: the comment is sent even when empty.
struct forwardRequest {
  std::string Comment;
  forwardMessage Message;
};

struct moveRequest {
  std::string DestinationID;  // a folder ID or well-known name
};

struct readPatch {
  bool IsRead = false;  // sent as false too
};

// Categories replace the message's own; none travel as [].
struct categoriesPatch {
  std::vector<std::string> Categories;
};

struct newFolder {
  std::string DisplayName;
};

struct taskStatusPatch {
  std::string Status;
};

// A file announced to Graph before its bytes go up in ranges.
struct attachmentItem {
  std::string AttachmentType = "file";
  std::string Name;
  std::int64_t Size = 0;
  std::string ContentType;
};

struct uploadSessionRequest {
  attachmentItem AttachmentItem;
};

// Graph's answer to the request above and to each range but the last.
struct uploadSession {
  std::string UploadUrl;
  json::List<std::string> NextExpectedRanges;
};

}  // namespace velmora::graph

namespace velmora::json {

template <>
struct Record<graph::inlineAttachment> {
  using A = graph::inlineAttachment;
  static constexpr auto fields =
      std::make_tuple(field("ODataType", "@odata.type", &A::ODataType), field("Name", "name", &A::Name),
                      field("ContentType", "contentType", &A::ContentType),
                      field("ContentBytes", "contentBytes", &A::ContentBytes));
};

template <>
struct Record<graph::outgoingMessage> {
  using M = graph::outgoingMessage;
  static constexpr auto fields = std::make_tuple(
      field("Subject", "subject", &M::Subject), field("Body", "body", &M::Body),
      field("ToRecipients", "toRecipients", &M::ToRecipients),
      field("CcRecipients", "ccRecipients", &M::CcRecipients, kOmitEmpty),
      field("BccRecipients", "bccRecipients", &M::BccRecipients, kOmitEmpty),
      field("Attachments", "attachments", &M::Attachments, kOmitEmpty));
};

template <>
struct Record<graph::sendMailRequest> {
  using S = graph::sendMailRequest;
  static constexpr auto fields = std::make_tuple(field("Message", "message", &S::Message),
                                                 field("SaveToSentItems", "saveToSentItems", &S::SaveToSentItems));
};

template <>
struct Record<graph::replyRequest> {
  static constexpr auto fields = std::make_tuple(field("Comment", "comment", &graph::replyRequest::Comment));
};

template <>
struct Record<graph::forwardMessage> {
  static constexpr auto fields =
      std::make_tuple(field("ToRecipients", "toRecipients", &graph::forwardMessage::ToRecipients));
};

template <>
struct Record<graph::forwardRequest> {
  using F = graph::forwardRequest;
  static constexpr auto fields =
      std::make_tuple(field("Comment", "comment", &F::Comment), field("Message", "message", &F::Message));
};

template <>
struct Record<graph::moveRequest> {
  static constexpr auto fields =
      std::make_tuple(field("DestinationID", "destinationId", &graph::moveRequest::DestinationID));
};

template <>
struct Record<graph::readPatch> {
  static constexpr auto fields = std::make_tuple(field("IsRead", "isRead", &graph::readPatch::IsRead));
};

template <>
struct Record<graph::categoriesPatch> {
  static constexpr auto fields =
      std::make_tuple(field("Categories", "categories", &graph::categoriesPatch::Categories));
};

template <>
struct Record<graph::newFolder> {
  static constexpr auto fields = std::make_tuple(field("DisplayName", "displayName", &graph::newFolder::DisplayName));
};

template <>
struct Record<graph::taskStatusPatch> {
  static constexpr auto fields = std::make_tuple(field("Status", "status", &graph::taskStatusPatch::Status));
};

template <>
struct Record<graph::attachmentItem> {
  using A = graph::attachmentItem;
  static constexpr auto fields = std::make_tuple(
      field("AttachmentType", "attachmentType", &A::AttachmentType), field("Name", "name", &A::Name),
      field("Size", "size", &A::Size), field("ContentType", "contentType", &A::ContentType));
};

template <>
struct Record<graph::uploadSessionRequest> {
  using U = graph::uploadSessionRequest;
  static constexpr auto fields = std::make_tuple(field("AttachmentItem", "AttachmentItem", &U::AttachmentItem));
};

template <>
struct Record<graph::uploadSession> {
  using U = graph::uploadSession;
  static constexpr auto fields = std::make_tuple(field("UploadUrl", "uploadUrl", &U::UploadUrl),
                                                 field("NextExpectedRanges", "nextExpectedRanges",
                                                       &U::NextExpectedRanges, kOmitEmpty));
};

}  // namespace velmora::json
