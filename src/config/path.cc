#include "config/path.h"

#include <cstdlib>
#include <mutex>
#include <vector>

namespace velmora::config {
namespace {

// The path is fixed for the whole process the first time it is needed, so a
// change of the environment during a run cannot split reads and writes.
std::once_flag pathOnce;
std::string pathOfProcess;

std::string_view envOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

}  // namespace

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> elements;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view element = path.substr(start, end - start);
    start = end + 1;
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") {
        elements.pop_back();
      } else if (!rooted) {
        elements.push_back(element);  // a relative path keeps leading ".." elements
      }
      continue;
    }
    elements.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  for (size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '/';
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

std::string configPathFor(std::string_view velmoraConfig, std::string_view home) {
  if (!velmoraConfig.empty()) {
    const std::string cleaned = cleanPath(velmoraConfig);
    const bool absolute = cleaned.front() == '/';
    const bool json = cleaned.size() >= 5 && cleaned.compare(cleaned.size() - 5, 5, ".json") == 0;
    if (absolute && json && cleaned.find("..") == std::string::npos) return cleaned;
  }
  if (!home.empty()) return cleanPath(std::string(home) + "/.config/velmora/config.json");
  return "config.json";
}

std::string getConfigPath() {
  std::call_once(pathOnce, [] { pathOfProcess = configPathFor(envOrEmpty("VELMORA_CONFIG"), envOrEmpty("HOME")); });
  return pathOfProcess;
}

}  // namespace velmora::config
