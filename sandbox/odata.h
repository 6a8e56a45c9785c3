#pragma once
// The OData query options the sandbox serves: $select, $top/$skip paging with
// absolute next links, $orderby, and the message $filter and $search grammar.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sandbox/http.h"
#include "sandbox/router.h"
#include "sandbox/store.h"

namespace velmora::sandbox {

// The properties a $select names; empty means every property.
struct Selection {
  std::vector<std::string> names;
  bool all() const { return names.empty(); }
};
// Reads $select, refusing names the type does not have.
Selection parseSelect(const Request& request, const std::vector<std::string>& known, std::string_view typeName);
// Keeps the selected members of a full representation, plus "id" and annotations.
Object project(const Object& full, const Selection& selection);

// Refuses query options that the resource does not serve.
void allowOptions(const Request& request, std::initializer_list<std::string_view> options);

struct Page {
  size_t skip = 0;
  size_t top = 0;
};
// Reads $top (default and largest value given) and $skip.
Page readPage(const Request& request, size_t defaultTop, size_t maxTop);

// One page of a collection: {"@odata.context", "value", "@odata.nextLink" when more remain}.
// The next link repeats the request's own path and query with the next $skip.
Response pageResponse(const Call& call, const std::string& context, const std::vector<Object>& items,
                      const Page& page);

// The absolute URL of the request's path with this query.
std::string linkTo(const Call& call, const std::vector<std::pair<std::string, std::string>>& query);

// One path segment escaped: letters, digits and - _ . ~ : @ & = + $ kept.
std::string encodeSegment(std::string_view segment);

// A sort key of the $orderby option: property and direction.
struct SortKey {
  std::string property;  // canonical name, e.g. "receivedDateTime", "start/dateTime"
  bool descending = false;
};
std::vector<SortKey> parseOrderBy(const Request& request, const std::vector<std::string>& known,
                                  std::string_view typeName);

// A parsed message $filter: one test per clause and the clauses' properties in order.
struct MessageFilter {
  std::vector<std::function<bool(const Message&)>> tests;
  std::vector<std::string> properties;
  bool matches(const Message& m) const;
};
MessageFilter parseMessageFilter(const std::string& text);

// A parsed message $search: every term must be found.
std::function<bool(const Message&)> parseMessageSearch(const std::string& text);

}  // namespace velmora::sandbox
