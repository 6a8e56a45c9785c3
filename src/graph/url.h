#pragma once
// How Graph operations put caller values into paths and queries.

#include <map>
#include <string>
#include <string_view>

namespace velmora::graph {

// text as one URL path segment: letters, digits and - _ . ~ : @ & = + $ kept,
// every other byte (/ ; , ? and blanks included) as %XX with upper-case hex digits.
// An empty text throws support::Error "<what> is required", and "." or ".."
// throws "invalid <what> %q", before any request: neither names an item, and
// the HTTP library or the server would resolve them into the path around them.
std::string pathSegment(std::string_view text, std::string_view what);

// path, "?" and the parameters form-encoded with their names in ascending order
// (so "$top" travels as %24top and a blank as '+'); path alone when there are none.
std::string withQuery(const std::string& path, const std::map<std::string, std::string>& parameters);

// True when the URL's query, once decoded, has a parameter named "$search".
bool hasSearchParameter(std::string_view url);

}  // namespace velmora::graph
