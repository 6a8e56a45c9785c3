/*
 * Holds the mailbox in memory and records what happens to its messages. Adding, touching, moving
 * and removing a message all end in log(), which stamps the change with the next number of a
 * mailbox-wide sequence and files it under the message's folder, where changesSince() reads it
 * back. Ids come from one counter, so the same calls in the same order give the same ids. Nothing
 * here takes a lock, so callers must serialise access. The functions at the end reduce a body to
 * plain text for previews and text answers.
 */
#include "sandbox/store.h"

#include <algorithm>
#include <cctype>

#include "support/crypto.h"
#include "support/utf8.h"

namespace velmora::sandbox {

Mailbox::Mailbox() = default;

std::string Mailbox::newId(char kind) {
  // splitmix64 of a counter: deterministic, well spread, and the same on every platform.
  std::uint64_t z = ++idCounter_ * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  z ^= z >> 31;
  // The kind byte, eight mixed bytes and the counter's low three bytes make 12 bytes, which base64
  // turns into exactly 16 characters without padding. addMessage() relies on that length.
  std::string raw(1, kind);
  for (int i = 0; i < 8; ++i) raw += static_cast<char>((z >> (8 * i)) & 0xFF);
  raw += static_cast<char>((idCounter_ >> 16) & 0xFF);
  raw += static_cast<char>((idCounter_ >> 8) & 0xFF);
  raw += static_cast<char>(idCounter_ & 0xFF);
  std::string b64 = support::base64Std(raw);
  // Swapping these two characters keeps the id usable as a single URL path segment, since '/'
  // would split it.
  std::replace(b64.begin(), b64.end(), '+', '-');
  std::replace(b64.begin(), b64.end(), '/', '_');
  return "AAMkAG" + b64 + "AAA=";
}

Folder& Mailbox::addFolder(const std::string& parentId, const std::string& name, const std::string& wellKnown) {
  auto f = std::make_unique<Folder>();
  f->id = newId('F');
  f->parentId = parentId;
  f->displayName = name;
  f->wellKnown = wellKnown;
  // Folders are held by pointer, so the returned reference stays valid when the vector grows.
  folders_.push_back(std::move(f));
  return *folders_.back();
}

Folder* Mailbox::findFolder(const std::string& key) {
  for (auto& f : folders_) {
    if (f->id == key) return f.get();
  }
  // An exact id wins over a well-known name, which matches in any case. Folders without a
  // well-known name are skipped, or an empty key would find one of them.
  for (auto& f : folders_) {
    if (!f->wellKnown.empty() && equalsIgnoreCase(f->wellKnown, key)) return f.get();
  }
  return nullptr;
}

Folder& Mailbox::folder(const std::string& key) {
  Folder* f = findFolder(key);
  if (f == nullptr) notFound();
  return *f;
}

std::vector<Folder*> Mailbox::children(const std::string& parentId) {
  std::vector<Folder*> out;
  for (auto& f : folders_) {
    if (f->parentId == parentId && !f->hidden) out.push_back(f.get());
  }
  // Graph lists folders by name.
  std::stable_sort(out.begin(), out.end(), [](const Folder* a, const Folder* b) {
    return support::toLower(a->displayName) < support::toLower(b->displayName);
  });
  return out;
}

void Mailbox::removeFolder(const std::string& id) {
  for (Folder* child : children(id)) removeFolder(child->id);
  // messagesIn() returns a vector of its own, so removing from the map does not disturb this loop.
  for (Message* m : messagesIn(id)) removeMessage(m->id);
  std::erase_if(folders_, [&](const auto& f) { return f->id == id; });
  logs_.erase(id);
}

Message* Mailbox::findMessage(const std::string& id) {
  const auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second.get();
}

Message& Mailbox::message(const std::string& id) {
  Message* m = findMessage(id);
  if (m == nullptr) notFound();
  return *m;
}

std::vector<Message*> Mailbox::allMessages() {
  std::vector<Message*> out;
  out.reserve(messages_.size());
  for (auto& [id, m] : messages_) out.push_back(m.get());
  // Equal times fall back to the id, so the order is total and paging through it is repeatable.
  std::stable_sort(out.begin(), out.end(), [](const Message* a, const Message* b) {
    return a->received != b->received ? a->received > b->received : a->id < b->id;
  });
  return out;
}

std::vector<Message*> Mailbox::messagesIn(const std::string& folderId) {
  std::vector<Message*> out;
  for (Message* m : allMessages()) {
    if (m->folderId == folderId) out.push_back(m);
  }
  return out;
}

Message& Mailbox::addMessage(Message message) {
  if (message.id.empty()) message.id = newId('M');
  if (message.internetMessageId.empty()) {
    std::string id = "<";
    // Skips the six-character prefix of a generated id and takes the 16 characters after it. A
    // caller's own id must have at least six characters, or append throws.
    id.append(message.id, 6, 16);
    id += '@';
    id.append(user.address, user.address.find('@') + 1);
    id += '>';
    message.internetMessageId = std::move(id);
  }
  for (auto& a : message.attachments) {
    if (a.id.empty()) a.id = newId('A');
  }
  // Both ids are copied first because the move below empties message.
  const std::string id = message.id;
  const std::string folderId = message.folderId;
  auto& slot = messages_[id];
  slot = std::make_unique<Message>(std::move(message));
  log(folderId, id, Change::kAdded);
  return *slot;
}

void Mailbox::touch(Message& message) {
  ++message.version;
  log(message.folderId, message.id, Change::kUpdated);
}

Message& Mailbox::moveMessage(std::string id, const std::string& folderId) {
  // A full copy, since removeMessage() destroys the stored one. The old folder logs a removal and
  // the new one an addition; internetMessageId survives because addMessage() fills it only when
  // empty.
  Message moved = message(id);
  removeMessage(id);
  moved.id.clear();
  moved.folderId = folderId;
  ++moved.version;
  for (auto& a : moved.attachments) a.id.clear();
  return addMessage(std::move(moved));
}

// The id is taken by value: callers pass the message's own id field, which dies with the erase
// while log() still needs it.
void Mailbox::removeMessage(std::string id) {
  const auto it = messages_.find(id);
  if (it == messages_.end()) return;
  const std::string folderId = it->second->folderId;
  messages_.erase(it);
  log(folderId, id, Change::kRemoved);
}

void Mailbox::log(const std::string& folderId, const std::string& messageId, Change::Kind kind) {
  logs_[folderId].push_back({++seq_, messageId, kind});
}

std::vector<Change> Mailbox::changesSince(const std::string& folderId, std::int64_t seq) const {
  std::vector<Change> out;
  const auto it = logs_.find(folderId);
  if (it == logs_.end()) return out;
  const auto& log = it->second;
  // Numbers within a folder's log ascend but have gaps, as all folders share the sequence. With
  // entries 3, 7 and 9, seq 7 yields only 9 and seq 0 yields all three.
  auto from = std::upper_bound(log.begin(), log.end(), seq,
                               [](std::int64_t s, const Change& c) { return s < c.seq; });
  out.assign(from, log.end());
  return out;
}

bool Mailbox::logCovers(const std::string&, std::int64_t seq) const { return seq >= 0 && seq <= seq_; }

// The pointer leads into the events vector, so adding or erasing events may invalidate it. The
// same holds for contacts and To Do lists below.
Event* Mailbox::findEvent(const std::string& id) {
  for (auto& e : events) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

Contact* Mailbox::findContact(const std::string& id) {
  for (auto& c : contacts) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

TodoList* Mailbox::findTodoList(const std::string& id) {
  for (auto& l : todoLists) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

namespace {

// The text of body without markup, runs of blanks as one, read from at most
// the first limit bytes of the text it makes.
std::string withoutMarkup(const std::string& body, bool html, size_t limit) {
  std::string text;
  text.reserve(std::min<size_t>(body.size(), limit));
  bool inTag = false;
  // The limit counts text produced, not markup read, so long tags do not use it up.
  for (size_t i = 0; i < body.size() && text.size() < limit; ++i) {
    const char c = body[i];
    if (html) {
      if (c == '<') {
        // Block elements and line breaks separate words; inline tags do not.
        static const char* kBlocks[] = {"p", "/p", "div", "/div", "br", "li", "/li", "h1", "h2", "h3", "/h1",
                                        "/h2", "/h3", "tr", "td", "hr", "ol", "ul", "body", "/ol", "/ul"};
        size_t end = i + 1;
        while (end < body.size() && (std::isalnum(static_cast<unsigned char>(body[end])) || body[end] == '/')) ++end;
        const std::string name = body.substr(i + 1, end - i - 1);
        // "<p>Hi</p><p>You" becomes " Hi  You" and later "Hi You", while "a<b>b</b>" stays "ab".
        for (const char* block : kBlocks) {
          if (name == block) text += ' ';
        }
        inTag = true;
        continue;
      }
      if (inTag) {
        if (c == '>') inTag = false;
        continue;
      }
      if (c == '&') {
        static const std::pair<const char*, const char*> kEntities[] = {
            {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&nbsp;", " "}, {"&quot;", "\""}, {"&#39;", "'"}};
        bool replaced = false;
        for (const auto& [entity, plain] : kEntities) {
          if (body.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
            text += plain;
            // Stops on the entity's last character, as the loop's own step passes it. Each entity
            // is decoded once: "&amp;lt;" gives "&lt;", not "<".
            i += std::char_traits<char>::length(entity) - 1;
            replaced = true;
            break;
          }
        }
        if (replaced) continue;
      }
    }
    text += c;
  }
  // Runs of blanks and line breaks read as one blank.
  std::string collapsed;
  for (const char c : text) {
    const bool space = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (space) {
      // A blank is added only after a non-blank, which drops leading blanks and leaves at most one
      // at the end.
      if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
    } else {
      collapsed += c;
    }
  }
  while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
  return collapsed;
}

}  // namespace

std::string plainTextOf(const std::string& html) { return withoutMarkup(html, true, std::string::npos); }

std::string previewOf(const std::string& body, bool html) {
  // 255 characters take at most 1020 bytes in UTF-8, so 2048 leaves room for blanks that collapse.
  const std::string collapsed = withoutMarkup(body, html, 2048);
  // At most 255 characters, never cutting a character in two.
  size_t bytes = 0;
  size_t runes = 0;
  while (bytes < collapsed.size() && runes < 255) {
    bytes += support::decodeRune(collapsed, bytes).size;
    ++runes;
  }
  return collapsed.substr(0, bytes);
}

}  // namespace velmora::sandbox
