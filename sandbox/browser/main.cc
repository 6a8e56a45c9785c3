// velmora-sandbox-browser: what a browser does with a sign-in link, for
// machines without one. It asks for the page, follows the redirects (the
// sandbox's authorize page sends it on to velmora's callback on localhost)
// and tells on standard error how each step went.

#include <httplib.h>

#include <cctype>
#include <iostream>
#include <optional>
#include <string>

namespace {

constexpr const char* kUsage =
    "Usage: velmora-sandbox-browser URL\n"
    "\n"
    "Opens an http:// URL as a browser would: asks for it, follows its redirects (at most 10)\n"
    "and exits 0 when the last page answers 200. Each step is noted on standard error\n"
    "without its query, which may hold a sign-in code.\n";

constexpr int kMaxRedirects = 10;

struct Target {
  std::string origin;  // http://host:port
  std::string path;    // path and query, at least "/"
};

// Splits an absolute http:// URL; nullopt for any other form.
std::optional<Target> split(const std::string& url) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
  const std::size_t slash = url.find_first_of("/?#", scheme.size());
  Target t;
  t.origin = url.substr(0, slash);
  t.path = slash == std::string::npos ? "/" : url.substr(slash);
  if (t.path[0] != '/') t.path = "/" + t.path;
  if (const std::size_t hash = t.path.find('#'); hash != std::string::npos) t.path.resize(hash);
  if (t.origin.size() == scheme.size()) return std::nullopt;
  return t;
}

bool isLocalhost(const std::string& origin) {
  std::string host = origin.substr(std::string("http://").size());
  host = host.substr(0, host.rfind(':'));
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return host == "localhost";
}

httplib::Result attempt(const Target& target, const std::string& address) {
  httplib::Client client(target.origin);
  if (!address.empty()) client.set_hostname_addr_map({{"localhost", address}});
  client.set_connection_timeout(5);
  client.set_read_timeout(10);
  client.set_write_timeout(10);
  // The link is sent as it is: re-encoding it would turn the '+' of its query into "%2B".
  client.set_url_encode(false);
  return client.Get(target.path);
}

// One GET. localhost is the loopback address, as browsers take it, whatever the
// resolver says (a fresh system may have no /etc/hosts): 127.0.0.1, else ::1.
httplib::Result get(const Target& target) {
  if (!isLocalhost(target.origin)) return attempt(target, "");
  httplib::Result result = attempt(target, "127.0.0.1");
  if (!result && result.error() == httplib::Error::Connection) return attempt(target, "::1");
  return result;
}

std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

// The words of a page without its markup, on one line and cut at 200 bytes.
std::string pageText(const std::string& page) {
  std::string text;
  bool inTag = false;
  for (const char c : page) {
    if (c == '<') inTag = true;
    if (!inTag) {
      const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
      if (!blank) text += c;
      else if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (c == '>') {
      inTag = false;
      if (!text.empty() && text.back() != ' ') text += ' ';
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (text.size() > 200) text = text.substr(0, 200) + "...";
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc != 2) {
    std::cerr << kUsage;
    return 2;
  }
  std::string url = argv[1];
  for (int hop = 0; hop <= kMaxRedirects; ++hop) {
    const std::optional<Target> target = split(url);
    if (!target) {
      std::cerr << "velmora-sandbox-browser: cannot open \"" << withoutQuery(url) << "\": only http:// links are followed\n";
      return 1;
    }
    const httplib::Result result = get(*target);
    if (!result) {
      std::cerr << "velmora-sandbox-browser: GET " << withoutQuery(url) << ": no answer ("
                << httplib::to_string(result.error()) << ")\n";
      return 1;
    }
    std::cerr << "GET " << withoutQuery(url) << " -> " << result->status << "\n";
    if (result->status >= 300 && result->status < 400) {
      const std::string location = result->get_header_value("Location");
      if (location.empty()) {
        std::cerr << "velmora-sandbox-browser: a redirect without a Location\n";
        return 1;
      }
      url = location[0] == '/' ? target->origin + location : location;
      continue;
    }
    if (result->status != 200) {
      std::cerr << "velmora-sandbox-browser: the page answered " << result->status << ": "
                << pageText(result->body) << "\n";
      return 1;
    }
    return 0;
  }
  std::cerr << "velmora-sandbox-browser: more than " << kMaxRedirects << " redirects\n";
  return 1;
}
