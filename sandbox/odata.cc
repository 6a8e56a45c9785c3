/*
 * Turns the OData query options of a request into checked values and builds paged answers.
 * Property names match without regard to case and are replaced by the resource's own spelling, so
 * later steps can compare them exactly. Paging works on a finished list: pageResponse cuts one
 * page from it and, when items remain, adds a next link through linkTo. A message filter is split
 * into tokens, read clause by clause by FilterParser, and becomes a list of tests that
 * MessageFilter::matches runs on a message. Input that the parsers refuse ends in a 400 through
 * fail.
 */
#include "sandbox/odata.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "json/writer.h"
#include "support/url.h"
#include "support/utf8.h"

namespace velmora::sandbox {
namespace {

// The casts are needed because std::isspace is undefined for negative values, which a plain char
// can hold for UTF-8 bytes.
std::string trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

std::vector<std::string> splitComma(std::string_view s) {
  std::vector<std::string> out;
  size_t start = 0;
  // The test is <= so that a trailing comma still yields an empty item: for "a," the first pass
  // sets start to 2, which equals the size, and a second pass pushes "". Callers use these empty
  // items to refuse malformed lists. An empty input also gives one empty item.
  while (start <= s.size()) {
    size_t end = s.find(',', start);
    if (end == std::string_view::npos) end = s.size();
    out.push_back(trim(s.substr(start, end - start)));
    start = end + 1;
  }
  return out;
}

[[noreturn]] void unknownProperty(std::string_view name, std::string_view typeName) {
  fail(400, "BadRequest",
       "Could not find a property named '" + std::string(name) + "' on type '" + std::string(typeName) + "'.");
}

// Returns the spelling from known, not the caller's, so "SUBJECT" becomes "subject" and project
// can compare it with ==.
std::optional<std::string> canonical(std::string_view name, const std::vector<std::string>& known) {
  for (const auto& k : known) {
    if (equalsIgnoreCase(k, name)) return k;
  }
  return std::nullopt;
}

}  // namespace

// Without $select the list stays empty, which Selection::all reads as every property. A $select
// that is present but blank cannot reach that state, because splitComma then gives one empty name
// and the request is refused.
Selection parseSelect(const Request& request, const std::vector<std::string>& known, std::string_view typeName) {
  Selection s;
  const auto select = request.param("$select");
  if (!select) return s;
  for (const auto& name : splitComma(*select)) {
    if (name.empty()) fail(400, "BadRequest", "Syntax error: the $select query option is malformed.");
    const auto k = canonical(name, known);
    if (!k) unknownProperty(name, typeName);
    s.names.push_back(*k);
  }
  return s;
}

Object project(const Object& full, const Selection& selection) {
  if (selection.all()) return full;
  Object out;
  // Walking the object rather than the names means that a name selected twice is written once, and
  // a name the object lacks is skipped.
  for (const auto& [k, v] : full) {
    if (k == "id" || (!k.empty() && k[0] == '@') ||
        std::find(selection.names.begin(), selection.names.end(), k) != selection.names.end()) {
      out.emplace(k, v);
    }
  }
  return out;
}

void allowOptions(const Request& request, std::initializer_list<std::string_view> options) {
  for (const auto& [name, value] : request.query) {
    // Parameters without a leading '$' are not OData system options, so they pass unchecked.
    if (name.empty() || name[0] != '$') continue;
    const bool allowed = std::any_of(options.begin(), options.end(),
                                     [&](std::string_view o) { return equalsIgnoreCase(o, name); });
    if (!allowed) fail(400, "BadRequest", "Query option '" + name + "' is not supported by this resource.");
  }
}

namespace {

// Nine digits at most keeps the value within 999999999, which fits even a 32-bit unsigned long, so
// std::stoul cannot throw. Signs and decimals fail the digit test: "-1" and "1.5" give nullopt.
std::optional<size_t> nonNegative(const std::string& text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  for (const char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return static_cast<size_t>(std::stoul(text));
}

}  // namespace

Page readPage(const Request& request, size_t defaultTop, size_t maxTop) {
  Page p;
  p.top = defaultTop;
  if (const auto top = request.param("$top")) {
    const auto n = nonNegative(*top);
    if (!n) fail(400, "BadRequest", "Invalid value '" + *top + "' for query option $top.");
    // A value above the limit is lowered, not refused: with maxTop 1000, $top=5000 gives 1000.
    // Zero is accepted. The default set above is not limited, so the caller must pass one that
    // fits.
    p.top = std::min(*n, maxTop);
  }
  if (const auto skip = request.param("$skip")) {
    const auto n = nonNegative(*skip);
    if (!n) fail(400, "BadRequest", "Invalid value '" + *skip + "' for query option $skip.");
    p.skip = *n;
  }
  return p;
}

std::string encodeSegment(std::string_view segment) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned so that c >> 4 and c & 15 both lie in 0 to 15 and can index kHex. A
  // space, 0x20, becomes %20. A slash is escaped too, so a segment holding one is not read as two.
  for (const unsigned char c : segment) {
    if (std::isalnum(c) || std::string_view("-_.~:@&=+$").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string linkTo(const Call& call, const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url = call.root();
  for (const auto& seg : call.request.segments) {
    url += '/';
    url += encodeSegment(seg);
  }
  if (!query.empty()) {
    // The multimap sorts the fields by name but keeps repeated names, where a map would drop all
    // but one.
    std::multimap<std::string, std::string> fields(query.begin(), query.end());
    url += '?';
    url += support::encodeQuery(fields);
  }
  return url;
}

Response pageResponse(const Call& call, const std::string& context, const std::vector<Object>& items,
                      const Page& page) {
  Array value;
  // items must be the whole collection in its final order, since skip counts from its start. With
  // 25 items, skip 10 and top 10, end is 20: items 10 to 19 are sent and the link says $skip=20. A
  // skip of 40 gives end 25, no items and no link.
  const size_t end = std::min(items.size(), page.skip + page.top);
  for (size_t i = page.skip; i < end; ++i) value.emplace_back(items[i]);
  Object body{{"@odata.context", call.context(context)}, {"value", std::move(value)}};
  // A page of size zero gets no link, because end would equal skip and a client following it would
  // fetch the same empty page forever.
  if (end < items.size() && page.top > 0) {
    auto query = call.request.query;
    // The old $skip must go before the new one is added, or the link would carry both. The other
    // options stay, so the next request selects, sorts and limits in the same way.
    std::erase_if(query, [](const auto& p) { return p.first == "$skip"; });
    query.emplace_back("$skip", std::to_string(end));
    body["@odata.nextLink"] = linkTo(call, query);
  }
  return jsonResponse(200, body);
}

std::vector<SortKey> parseOrderBy(const Request& request, const std::vector<std::string>& known,
                                  std::string_view typeName) {
  std::vector<SortKey> keys;
  const auto orderby = request.param("$orderby");
  if (!orderby) return keys;
  for (const auto& item : splitComma(*orderby)) {
    // "receivedDateTime desc" splits at index 16. Without a space, find gives npos, the whole item
    // is the name and dir stays empty, which means ascending. Everything after the first space
    // counts as the direction, so "subject desc extra" is refused.
    const size_t space = item.find(' ');
    const std::string name = item.substr(0, space);
    const std::string dir = space == std::string::npos ? "" : trim(std::string_view(item).substr(space + 1));
    const auto k = canonical(name, known);
    if (!k) unknownProperty(name, typeName);
    if (!dir.empty() && !equalsIgnoreCase(dir, "asc") && !equalsIgnoreCase(dir, "desc")) {
      fail(400, "BadRequest", "Syntax error at position " + std::to_string(space + 1) + " in '" + *orderby + "'.");
    }
    keys.push_back({*k, equalsIgnoreCase(dir, "desc")});
  }
  return keys;
}

// ---- $filter on messages

namespace {

// For kString the text is held without its quotes, so only kind tells the string 'true' from the
// word true.
struct Token {
  enum Kind { kWord, kString, kOpen, kClose, kComma, kEnd } kind;
  std::string text;
};

std::vector<Token> tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '(') {
      out.push_back({Token::kOpen, "("});
      ++i;
    } else if (c == ')') {
      out.push_back({Token::kClose, ")"});
      ++i;
    } else if (c == ',') {
      out.push_back({Token::kComma, ","});
      ++i;
    } else if (c == '\'') {
      std::string text;
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '\'') {
          // Two quotes in a row inside a literal stand for one: 'it''s' gives it's. This
          // look-ahead must come before the literal is closed, or it would end at the first of the
          // two.
          if (i + 1 < s.size() && s[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        text += s[i++];
      }
      if (!closed) fail(400, "BadRequest", "Invalid filter clause: unterminated string literal.");
      out.push_back({Token::kString, text});
    } else {
      // A word runs up to a blank, bracket, comma or quote, so from/emailAddress/address, c:c and
      // an ISO date-time are single words. Its first character is known to be none of these, so at
      // least one is taken and the outer loop always advances.
      std::string text;
      while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i])) && s[i] != '(' && s[i] != ')' &&
             s[i] != ',' && s[i] != '\'') {
        text += s[i++];
      }
      out.push_back({Token::kWord, text});
    }
  }
  // FilterParser relies on this last token to see the end, and it keeps the list non-empty so that
  // peek has something to read.
  out.push_back({Token::kEnd, ""});
  return out;
}

[[noreturn]] void badFilter(const std::string& why) { fail(400, "BadRequest", "Invalid filter clause: " + why); }

enum class Type { kTime, kBool, kText };

// get must return the kind of Value that type stands for, because compareValues and textFunction
// read it back as that kind.
struct Property {
  const char* name;
  Type type;
  std::function<Value(const Message&)> get;  // time as integer seconds
};

// Built on first use and never changed, so pointers from findProperty stay valid. A row added here
// becomes filterable at once, since the parser looks properties up by name. A message without a
// from reads as empty text.
const std::vector<Property>& messageProperties() {
  static const std::vector<Property> kProps = {
      {"receivedDateTime", Type::kTime, [](const Message& m) { return Value(m.received); }},
      {"sentDateTime", Type::kTime, [](const Message& m) { return Value(m.sent); }},
      {"createdDateTime", Type::kTime, [](const Message& m) { return Value(m.created); }},
      {"lastModifiedDateTime", Type::kTime, [](const Message& m) { return Value(m.modified); }},
      {"isRead", Type::kBool, [](const Message& m) { return Value(m.isRead); }},
      {"isDraft", Type::kBool, [](const Message& m) { return Value(m.isDraft); }},
      {"hasAttachments", Type::kBool, [](const Message& m) { return Value(!m.attachments.empty()); }},
      {"importance", Type::kText, [](const Message& m) { return Value(m.importance); }},
      {"subject", Type::kText, [](const Message& m) { return Value(m.subject); }},
      {"conversationId", Type::kText, [](const Message& m) { return Value(m.conversationId); }},
      {"flag/flagStatus", Type::kText, [](const Message& m) { return Value(m.flagStatus); }},
      {"from/emailAddress/address", Type::kText,
       [](const Message& m) { return Value(m.from ? m.from->address : std::string()); }},
      {"from/emailAddress/name", Type::kText,
       [](const Message& m) { return Value(m.from ? m.from->name : std::string()); }},
  };
  return kProps;
}

const Property* findProperty(const std::string& name) {
  for (const auto& p : messageProperties()) {
    if (equalsIgnoreCase(p.name, name)) return &p;
  }
  return nullptr;
}

// The kind of a decides how both are read, so b must hold the same kind; clause ensures this by
// reading the literal according to the property's type. Text is compared in lowercase, and false
// sorts before true.
int compareValues(const Value& a, const Value& b) {
  if (a.is<std::int64_t>()) {
    const auto x = a.as<std::int64_t>(), y = b.as<std::int64_t>();
    return x < y ? -1 : x > y ? 1 : 0;
  }
  if (a.is<bool>()) return static_cast<int>(a.as<bool>()) - static_cast<int>(b.as<bool>());
  const std::string x = support::toLower(a.as<std::string>()), y = support::toLower(b.as<std::string>());
  return x < y ? -1 : x > y ? 1 : 0;
}

// Reads clauses joined by 'and', moving forward through the tokens without stepping back. Each
// clause adds one test and one property name, so the two lists of the filter stay equally long.
// References from next remain valid because tokens_ does not change after construction.
class FilterParser {
 public:
  explicit FilterParser(const std::string& text) : tokens_(tokenize(text)) {}

  MessageFilter parse() {
    MessageFilter f;
    clause(f);
    while (peek().kind != Token::kEnd) {
      const Token& t = next();
      if (t.kind != Token::kWord) badFilter("unexpected '" + t.text + "'.");
      if (equalsIgnoreCase(t.text, "or")) {
        fail(400, "BadRequest", "The sandbox serves message filters whose clauses are joined by 'and' only.");
      }
      if (!equalsIgnoreCase(t.text, "and")) badFilter("expected 'and' before '" + t.text + "'.");
      // A clause must follow 'and', so a trailing 'and' fails there on the end token.
      clause(f);
    }
    return f;
  }

 private:
  const Token& peek() const { return tokens_[pos_]; }
  // Stays on the end token once it is reached. For "isRead eq" the literal is read as kEnd and
  // refused by its kind, and pos_ never runs past the list.
  const Token& next() { return tokens_[pos_ < tokens_.size() - 1 ? pos_++ : pos_]; }
  void expect(Token::Kind kind, const char* what) {
    if (next().kind != kind) badFilter(std::string("expected ") + what + ".");
  }

  std::string stringArg() {
    const Token& t = next();
    if (t.kind != Token::kString) badFilter("a quoted string was expected.");
    return t.text;
  }

  void clause(MessageFilter& f) {
    const Token& first = next();
    if (first.kind != Token::kWord) badFilter("a property was expected.");
    const std::string word = first.text;
    if (equalsIgnoreCase(word, "not")) {
      fail(400, "BadRequest", "The sandbox does not serve 'not' in message filters.");
    }
    // These forms are tried before findProperty, because their first words are not property names
    // and would be refused as unknown.
    if (equalsIgnoreCase(word, "categories/any")) return anyCategory(f);
    if (equalsIgnoreCase(word, "startswith") || equalsIgnoreCase(word, "contains")) return textFunction(f, word);
    const Property* p = findProperty(word);
    if (p == nullptr) unknownProperty(word, "microsoft.graph.message");
    const Token& opToken = next();
    const std::string op = lower(opToken.text);
    static const char* kOps[] = {"eq", "ne", "gt", "ge", "lt", "le"};
    if (opToken.kind != Token::kWord || std::none_of(std::begin(kOps), std::end(kOps), [&](const char* o) {
          return op == o;
        })) {
      badFilter("expected a comparison after '" + word + "'.");
    }
    const Value literal = readLiteral(*p);
    if (p->type == Type::kBool && op != "eq" && op != "ne") badFilter("booleans compare with eq or ne only.");
    const auto get = p->get;
    f.properties.push_back(p->name);
    // The test keeps copies of get, op and literal, since it lives on in the filter after the
    // parser and its tokens are gone. For importance ne 'High' on a message with "high", c is 0
    // and the test is false.
    f.tests.push_back([get, op, literal](const Message& m) {
      const int c = compareValues(get(m), literal);
      if (op == "eq") return c == 0;
      if (op == "ne") return c != 0;
      if (op == "gt") return c > 0;
      if (op == "ge") return c >= 0;
      if (op == "lt") return c < 0;
      return c <= 0;
    });
  }

  Value readLiteral(const Property& p) {
    const Token& t = next();
    switch (p.type) {
      case Type::kTime: {
        // A time is a bare word, so a quoted date-time is refused. The literal is turned into UTC
        // seconds to compare with the stored times.
        const auto parsed = t.kind == Token::kWord ? parseIso(t.text) : std::nullopt;
        if (!parsed) {
          fail(400, "BadRequest",
               "The DateTimeOffset text '" + t.text +
                   "' should be in format 'yyyy-mm-ddThh:mm:ss('.'s+)?(zzzzzz)?' and each field value is within "
                   "valid range.");
        }
        return Value(parsed->utc());
      }
      case Type::kBool:
        // Only lowercase true and false pass, unlike operators, which are taken in any case.
        if (t.kind == Token::kWord && (t.text == "true" || t.text == "false")) return Value(t.text == "true");
        badFilter("'" + std::string(p.name) + "' compares with true or false.");
      case Type::kText:
        if (t.kind != Token::kString) badFilter("'" + std::string(p.name) + "' compares with a quoted string.");
        return Value(t.text);
    }
    badFilter("unexpected literal.");
  }

  void anyCategory(MessageFilter& f) {
    expect(Token::kOpen, "'('");
    const Token& lambda = next();
    // In categories/any(c:c eq 'Blue') the lambda is the one word c:c, and the parts on both sides
    // of the colon must be equal. A blank after the colon splits the word and leaves nothing
    // behind it, so that form is refused.
    const size_t colon = lambda.text.find(':');
    if (lambda.kind != Token::kWord || colon == std::string::npos) badFilter("expected a lambda such as c:c eq 'X'.");
    const std::string var = lambda.text.substr(0, colon);
    if (lambda.text.substr(colon + 1) != var) badFilter("the lambda must compare its own variable.");
    const Token& op = next();
    if (!equalsIgnoreCase(op.text, "eq")) badFilter("categories compare with eq.");
    const std::string wanted = stringArg();
    expect(Token::kClose, "')'");
    f.properties.push_back("categories");
    f.tests.push_back([wanted](const Message& m) {
      return std::any_of(m.categories.begin(), m.categories.end(),
                         [&](const std::string& c) { return support::toLower(c) == support::toLower(wanted); });
    });
  }

  void textFunction(MessageFilter& f, const std::string& name) {
    expect(Token::kOpen, "'('");
    const Token& propToken = next();
    const Property* p = findProperty(propToken.text);
    if (p == nullptr) unknownProperty(propToken.text, "microsoft.graph.message");
    // The test below reads the value as a string, so other property types must be stopped here.
    if (p->type != Type::kText) badFilter(name + " needs a text property.");
    expect(Token::kComma, "','");
    const std::string needle = support::toLower(stringArg());
    expect(Token::kClose, "')'");
    const bool prefix = equalsIgnoreCase(name, "startswith");
    const auto get = p->get;
    f.properties.push_back(p->name);
    f.tests.push_back([get, needle, prefix](const Message& m) {
      const std::string hay = support::toLower(get(m).as<std::string>());
      // rfind with position 0 looks only at the start of the text. An empty needle is found at 0
      // either way, so it matches every message.
      return prefix ? hay.rfind(needle, 0) == 0 : hay.find(needle) != std::string::npos;
    });
  }

  std::vector<Token> tokens_;
  size_t pos_ = 0;
};

}  // namespace

// Stops at the first failing test. A filter without tests would match everything, but
// parseMessageFilter always returns at least one.
bool MessageFilter::matches(const Message& m) const {
  return std::all_of(tests.begin(), tests.end(), [&](const auto& t) { return t(m); });
}

MessageFilter parseMessageFilter(const std::string& text) {
  if (trim(text).empty()) badFilter("the filter is empty.");
  return FilterParser(text).parse();
}

std::function<bool(const Message&)> parseMessageSearch(const std::string& text) {
  std::string s = trim(text);
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    std::string inner;
    for (size_t i = 1; i + 1 < s.size(); ++i) {
      // Drops the backslash before an escaped character. The limit i + 2 keeps a backslash that
      // stands right before the closing quote as plain text, so that quote is not pulled into a
      // term.
      if (s[i] == '\\' && i + 2 < s.size()) ++i;
      inner += s[i];
    }
    s = inner;
  }
  std::vector<std::string> terms;
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find(' ', start);
    if (end == std::string::npos) end = s.size();
    // Two spaces in a row give end == start and are skipped; an empty term would match every
    // message.
    if (end > start) terms.push_back(support::toLower(s.substr(start, end - start)));
    start = end + 1;
  }
  if (terms.empty()) fail(400, "BadRequest", "The $search query option needs a search term.");
  return [terms](const Message& m) {
    // Line breaks between the parts keep a word from matching across two of them. Of the
    // recipients only the to list is searched, not cc or bcc.
    std::string hay = m.subject + "\n" + m.body;
    if (m.from) hay += "\n" + m.from->name + "\n" + m.from->address;
    for (const auto& r : m.to) hay += "\n" + r.name + "\n" + r.address;
    for (const auto& a : m.attachments) hay += "\n" + a.name;
    hay = support::toLower(hay);
    return std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
      const size_t colon = term.find(':');
      // The prefixes from, subject and hasattachments look at one field each. With another prefix
      // the whole term is searched as text, so "10:30" still finds a body that holds it.
      if (colon != std::string::npos && colon > 0) {
        const std::string field = term.substr(0, colon), value = term.substr(colon + 1);
        if (field == "from") {
          return m.from && (support::toLower(m.from->address + " " + m.from->name).find(value) != std::string::npos);
        }
        if (field == "subject") return support::toLower(m.subject).find(value) != std::string::npos;
        // The value true asks for attachments; any other value asks for messages without them.
        if (field == "hasattachments") return (value == "true") == !m.attachments.empty();
      }
      return hay.find(term) != std::string::npos;
    });
  };
}

}  // namespace velmora::sandbox
