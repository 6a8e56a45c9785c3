/*
 * Works on path text alone, so ".." is resolved without regard to symbolic links. cleanPath splits
 * a path into elements, keeps a stack of the survivors and rebuilds the path from them; joinPath
 * puts a slash between its two sides and passes the result through it. baseName works
 * independently and does not clean.
 */
#include "support/path.h"

#include <vector>

namespace velmora::support {

std::string baseName(std::string_view path) {
  if (path.empty()) return ".";
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  if (path == "/") return "/";
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos) path.remove_prefix(slash + 1);
  return std::string(path);
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path.front() == '/';
  std::vector<std::string_view> kept;
  std::size_t leadingUps = 0;  // ".." elements that climb above a relative start
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view element = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      // "a/../../b" pops "a", counts one climb and ends as "../b"; in "/../b" the climb is
      // dropped.
      if (!kept.empty()) {
        kept.pop_back();
      } else if (!rooted) {
        ++leadingUps;
      }
      continue;
    }
    kept.push_back(element);
  }
  std::string out = rooted ? "/" : "";
  auto append = [&out](std::string_view element) {
    if (!out.empty() && out.back() != '/') out += '/';
    out += element;
  };
  for (std::size_t i = 0; i < leadingUps; ++i) append("..");
  for (const std::string_view element : kept) append(element);
  // Elements that cancel out, as in "a/..", leave nothing, which means the current directory.
  return out.empty() ? "." : out;
}

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty() && name.empty()) return "";
  if (dir.empty()) return cleanPath(name);
  if (name.empty()) return cleanPath(dir);
  std::string joined(dir);
  joined += '/';
  joined += name;
  return cleanPath(joined);
}

}  // namespace velmora::support
