#include "graph/walk.h"

namespace velmora::graph {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The index of the quote that opens the string literal whose closing quote is
// at close: the nearest quote before it that no backslash escapes (inside a
// literal every quote is escaped). npos when there is none.
std::size_t openingQuote(std::string_view text, std::size_t close) {
  for (std::size_t i = close; i-- > 0;) {
    if (text[i] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes < i && text[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return i;
  }
  return std::string_view::npos;
}

// Steps back over blanks from end; the new end.
std::size_t backOverBlanks(std::string_view text, std::size_t end) {
  while (end > 0 && isBlank(text[end - 1])) --end;
  return end;
}

}  // namespace

std::optional<std::string> trailingNextLink(std::string_view text) {
  // From the back: "}" closing the root, the value's string, ":", the key's
  // string, then "," or "{" before the key. A valid text ending so has this
  // member last in its root object.
  std::size_t end = backOverBlanks(text, text.size());
  if (end == 0 || text[end - 1] != '}') return std::nullopt;
  end = backOverBlanks(text, end - 1);
  if (end == 0 || text[end - 1] != '"') return std::nullopt;
  const std::size_t valueStart = openingQuote(text, end - 1);
  if (valueStart == std::string_view::npos) return std::nullopt;
  std::size_t keyEnd = backOverBlanks(text, valueStart);
  if (keyEnd == 0 || text[keyEnd - 1] != ':') return std::nullopt;
  keyEnd = backOverBlanks(text, keyEnd - 1);
  if (keyEnd == 0 || text[keyEnd - 1] != '"') return std::nullopt;
  const std::size_t keyStart = openingQuote(text, keyEnd - 1);
  if (keyStart == std::string_view::npos) return std::nullopt;
  const std::size_t before = backOverBlanks(text, keyStart);
  if (before == 0 || (text[before - 1] != ',' && text[before - 1] != '{')) return std::nullopt;
  std::string key;
  std::string link;
  if (!json::unquote(text.substr(keyStart, keyEnd - keyStart), key) || !json::keyEquals(key, "@odata.nextLink") ||
      !json::unquote(text.substr(valueStart, end - valueStart), link)) {
    return std::nullopt;
  }
  return link;
}

std::string Client::WalkDelta(const std::string& firstURL, const PageConsumer<deltaMessage>& consume,
                              const Headers& extra) const {
  PageSource<deltaMessagesResponse> source(*this, extra);
  std::string deltaLink;
  walkCursor(
      firstURL, 0, [&source](const std::string& url, Ahead ahead) -> auto& { return source.fetch(url, ahead); },
      [&consume, &deltaLink](auto& page, std::size_t from, std::size_t n) {
        consume(page.Value.slice(from, n));
        if (!page.DeltaLink.empty()) deltaLink = page.DeltaLink;
      });
  return deltaLink;
}

}  // namespace velmora::graph
