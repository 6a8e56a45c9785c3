/*
 * Keeps one line of progress text current, either on a terminal or by handing the bare text to a
 * sink, which takes precedence. The counting and transfer helpers build the text, and
 * Progress::show delivers it. On a terminal, shown_ remembers that a line is standing, so that
 * clear(), also run by the destructor, erases it once and otherwise writes nothing.
 */
#include "output/progress.h"

#include <cstdio>
#include <utility>

namespace velmora::output {
namespace {

// Erases from the cursor to the end of the line, and the whole line.
constexpr std::string_view kEraseToEnd = "\x1b[K";
constexpr std::string_view kEraseLine = "\x1b[2K";

}  // namespace

// shown_ moves along with the terminal, so the destructor of other finds nothing to erase and the
// line stays up.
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
  // Lowered before the write, so a write that throws is not tried again by the destructor.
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

namespace {

int percentOf(std::uint64_t done, std::uint64_t total) {
  // An empty transfer counts as complete, which also avoids dividing by zero. Otherwise the
  // fraction is cut off: 999 of 1000 gives 99.
  if (total == 0 || done >= total) return 100;
  return static_cast<int>(static_cast<double>(done) * 100.0 / static_cast<double>(total));
}

}  // namespace

std::string transferred(std::uint64_t done, std::uint64_t total) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f of %.1f MB (%d%%)", static_cast<double>(done) / 1e6,
                static_cast<double>(total) / 1e6, percentOf(done, total));
  return text;
}

void TransferProgress::show(std::uint64_t done, std::uint64_t total) {
  if (!progress_.active()) return;
  const int percent = percentOf(done, total);
  // shownPercent_ starts at -1, which percentOf never returns, so the first call draws even at 0%.
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  progress_.show(prefix_ + transferred(done, total));
}

}  // namespace velmora::output
