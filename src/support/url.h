#pragma once
// Query strings and form bodies: encoding as application/x-www-form-urlencoded
// and reading them back.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::support {

// text as one query component: letters, digits and - _ . ~ kept, a blank as
// '+', every other byte as %XX with upper-case hex digits.
std::string queryEscape(std::string_view text);

// name=value pairs, both escaped with queryEscape, joined by '&', names in
// ascending byte order (a repeated name keeps its values in the given order).
std::string encodeQuery(const std::multimap<std::string, std::string>& fields);

// How percentDecode reads '+': as a blank (query strings and form bodies) or as itself (paths).
enum class PlusSign { kBlank, kKept };

// text with each %XX (hex digits in either case) decoded to its byte; nullopt
// when a '%' is not followed by two hex digits.
std::optional<std::string> percentDecode(std::string_view text, PlusSign plus);

// The name=value pairs of a query string in order, '+' read as a blank and %XX
// decoded. Pairs that cannot be read (a bad %-escape, a ';') are skipped, as
// are empty ones; a pair without '=' has an empty value.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

// The first value given for name in the parsed pairs, or "" when there is none.
std::string firstValue(const std::vector<std::pair<std::string, std::string>>& pairs, std::string_view name);

}  // namespace velmora::support
