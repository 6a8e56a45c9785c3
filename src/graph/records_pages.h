#pragma once
// The envelopes of Graph list responses: one page of items and the link to the
// next page, and for delta queries the link that resumes synchronisation.

#include <string>
#include <tuple>

#include "graph/records_calendar.h"
#include "graph/records_mail.h"
#include "graph/records_people.h"
#include "json/fields.h"
#include "json/value.h"

namespace velmora::graph {

// One page of a collection; NextLink is the complete URL of the next page, empty on the last.
template <class T>
struct pageResponse {
  json::List<T> Value;
  std::string NextLink;
};

using messagesResponse = pageResponse<Message>;
using foldersResponse = pageResponse<MailFolder>;
using attachmentsResponse = pageResponse<Attachment>;
using eventsResponse = pageResponse<Event>;
using contactsResponse = pageResponse<Contact>;
using todoListsResponse = pageResponse<TodoList>;
using todoTasksResponse = pageResponse<TodoTask>;

// One page of a delta query; DeltaLink is filled on the page that ends a pass.
struct deltaMessagesResponse {
  json::List<deltaMessage> Value;
  std::string NextLink;
  std::string DeltaLink;
};

}  // namespace velmora::graph

namespace velmora::json {

template <class T>
struct Record<graph::pageResponse<T>> {
  static constexpr auto fields = std::make_tuple(field("Value", "value", &graph::pageResponse<T>::Value),
                                                 field("NextLink", "@odata.nextLink", &graph::pageResponse<T>::NextLink));
};

template <>
struct Record<graph::deltaMessagesResponse> {
  using D = graph::deltaMessagesResponse;
  static constexpr auto fields =
      std::make_tuple(field("Value", "value", &D::Value), field("NextLink", "@odata.nextLink", &D::NextLink),
                      field("DeltaLink", "@odata.deltaLink", &D::DeltaLink));
};

}  // namespace velmora::json
