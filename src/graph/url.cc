#include "graph/url.h"

#include "support/error.h"
#include "support/quote.h"
#include "support/url.h"

namespace velmora::graph {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool keptInSegment(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-_.~:@&=+$").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

std::string pathSegment(std::string_view text, std::string_view what) {
  if (text.empty()) throw support::Error(std::string(what) + " is required");
  if (text == "." || text == "..") throw support::Error("invalid " + std::string(what) + " " + support::quote(text));
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (keptInSegment(c)) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string withQuery(const std::string& path, const std::map<std::string, std::string>& parameters) {
  if (parameters.empty()) return path;
  return path + "?" + support::encodeQuery({parameters.begin(), parameters.end()});
}

bool hasSearchParameter(std::string_view url) {
  const auto mark = url.find('?');
  if (mark == std::string_view::npos) return false;
  std::string_view query = url.substr(mark + 1);
  // A fragment is not part of the query: from ?a=1#$search=x only a=1 is parsed.
  query = query.substr(0, query.find('#'));
  for (const auto& [name, value] : support::parseQuery(query)) {
    if (name == "$search") return true;
  }
  return false;
}

}  // namespace velmora::graph
