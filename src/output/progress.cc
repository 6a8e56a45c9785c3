#include "output/progress.h"

#include <utility>

namespace velmora::output {
namespace {

// Erases from the cursor to the end of the line, and the whole line.
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr std::string_view kEraseLine = "\x1b[2K";

}  // namespace

Progress::Progress(Progress&& other) noexcept
    : terminal_(std::exchange(other.terminal_, nullptr)),
      sink_(std::exchange(other.sink_, nullptr)),
      shown_(std::exchange(other.shown_, false)) {}

Progress::~Progress() {
  try {
    clear();
  } catch (...) {
    // A terminal that fails to take the erase leaves nothing more to do.
  }
}

void Progress::show(std::string_view text) {
  if (sink_) {
    sink_(text);
    return;
  }
  if (terminal_ == nullptr) return;
  std::string line;
  line.reserve(text.size() + 8);
  line += '\r';
  line += text;
  line += kEraseToEnd;
  *terminal_ << line;
  terminal_->flush();
  shown_ = true;
}

void Progress::clear() {
  if (terminal_ == nullptr || !shown_) return;
  shown_ = false;
  std::string erase("\r");
  erase += kEraseLine;
  *terminal_ << erase;
  terminal_->flush();
}

std::string counted(std::size_t count, std::string_view word) {
  std::string text = std::to_string(count);
  text += ' ';
  text += word;
  if (count != 1) text += 's';
  return text;
}

std::string PageCount::describe(std::string_view itemWord) const {
  return counted(pages_, "page") + ", " + counted(items_, itemWord) + " so far";
}

}  // namespace velmora::output
