#pragma once
// The progress line of long work: one line on a terminal, rewritten in place as
// the work goes on and erased before the command prints its result or its error
// object. Commands hand a reporter to their long work; where standard error is no
// terminal they hand a silent one, so pipes, files and JSON output never see it.
//
//   output::Progress progress = run.progress();
//   output::PageCount count;
//   client.ListMessageIDs(folder, search, 0, filter, [&](std::size_t n) {
//     count.add(n);
//     progress.show(count.describe("message"));
//   });
//   // progress is erased when it goes out of scope, before anything is printed

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::output {

class Progress {
 public:
  // A reporter that writes nothing.
  Progress() = default;
  // A reporter that writes its line to terminal; nullptr writes nothing.
  explicit Progress(std::ostream* terminal) : terminal_(terminal) {}
  // A reporter that hands each line to sink instead of a terminal (a program
  // that runs commands on another's behalf and reports their progress itself).
  explicit Progress(std::function<void(std::string_view)> sink) : sink_(std::move(sink)) {}
  // Takes over other's terminal and line; other writes nothing afterwards.
  Progress(Progress&& other) noexcept;
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;
  Progress& operator=(Progress&&) = delete;
  // Erases the line, on the error path too (stack unwinding runs before the
  // error object is printed).
  ~Progress();

  // True when the reporter writes to a terminal.
  bool active() const noexcept { return terminal_ != nullptr || sink_ != nullptr; }
  // Replaces the line with text: a carriage return, text, then erase to the end
  // of the line; flushed.
  void show(std::string_view text);
  // Erases the line when one is shown (a carriage return, then erase the whole
  // line); flushed. The cursor is left at the start of the empty line.
  void clear();

 private:
  std::ostream* terminal_ = nullptr;
  std::function<void(std::string_view)> sink_;
  bool shown_ = false;
};

// "1 page", "3 pages": count and the word, with an "s" unless count is 1.
std::string counted(std::size_t count, std::string_view word);

// Counts the pages of a walk and their items, for the progress line.
class PageCount {
 public:
  // Adds one page of n items.
  void add(std::size_t n) {
    ++pages_;
    items_ += n;
  }
  std::size_t pages() const noexcept { return pages_; }
  std::size_t items() const noexcept { return items_; }
  // "3 pages, 250 items so far", with itemWord in place of "item".
  std::string describe(std::string_view itemWord) const;

 private:
  std::size_t pages_ = 0;
  std::size_t items_ = 0;
};

// Shows how far the transfer of one file has come on progress, as prefix and
// "12.5 of 100.0 MB (12%)" (MB: 10^6 bytes); a new line only when the whole
// percentage changes, so that a long transfer writes about a hundred at most.
class TransferProgress {
 public:
  TransferProgress(Progress& progress, std::string prefix) : progress_(progress), prefix_(std::move(prefix)) {}
  // done bytes of total so far.
  void show(std::uint64_t done, std::uint64_t total);

 private:
  Progress& progress_;
  std::string prefix_;
  int shownPercent_ = -1;
};

// "12.5 of 100.0 MB (12%)": done and total bytes in MB (10^6 bytes) with one decimal, and the whole percentage.
std::string transferred(std::uint64_t done, std::uint64_t total);

}  // namespace velmora::output
