/*
 * Splits text into lines and tab-separated cells, then pads the cells so that columns line up. The
 * aligner recurses one column at a time: widths_ is a stack of the widths settled so far, and
 * lines are written out once no further column applies to them. Output order is input order,
 * because the lines before a block are flushed before the block is laid out.
 */
#include "support/columns.h"

#include <vector>

#include "support/utf8.h"

namespace velmora::support {
namespace {

// text views the caller's buffer, which must outlive the aligner's run.
struct Cell {
  std::string_view text;
  size_t width;
};
using Line = std::vector<Cell>;  // all cells but the last end with a tab

class Aligner {
 public:
  Aligner(std::vector<Line> lines, size_t minWidth, size_t padding, char padChar)
      : lines_(std::move(lines)), minWidth_(minWidth), padding_(padding), padChar_(padChar) {}

  std::string run() {
    format(0, lines_.size());
    return std::move(out_);
  }

 private:
  // Lays out lines [first, last) given the widths of the columns to the left;
  // a run of lines that all have a cell in the next column becomes one block.
  void format(size_t first, size_t last) {
    const size_t column = widths_.size();
    for (size_t line = first; line < last; ++line) {
      // A line's last cell has no tab after it, so it neither joins a column nor widens one.
      if (column + 1 >= lines_[line].size()) continue;
      write(first, line);
      first = line;
      size_t width = minWidth_;
      for (; line < last && column + 1 < lines_[line].size(); ++line) {
        // With padding 2 and minWidth 0, cells "a" and "ccc" give max(1 + 2, 3 + 2) = 5, so they
        // get 4 and 2 pad characters.
        width = std::max(width, lines_[line][column].width + padding_);
      }
      widths_.push_back(width);
      format(first, line);
      widths_.pop_back();
      first = line;
      --line;  // the loop's increment moves past the block's end again
    }
    write(first, last);
  }

  void write(size_t first, size_t last) {
    for (size_t i = first; i < last; ++i) {
      const Line& line = lines_[i];
      for (size_t j = 0; j < line.size(); ++j) {
        out_.append(line[j].text);
        if (j < widths_.size() && j + 1 < line.size()) {
          // The min keeps the unsigned subtraction from wrapping.
          out_.append(widths_[j] - std::min(widths_[j], line[j].width), padChar_);
        }
      }
      out_ += '\n';
    }
  }

  std::vector<Line> lines_;
  size_t minWidth_, padding_;
  char padChar_;
  std::vector<size_t> widths_;
  std::string out_;
};

}  // namespace

std::string alignColumns(std::string_view text, size_t minWidth, size_t padding, char padChar) {
  std::vector<Line> lines;
  bool trailingNewline = !text.empty() && text.back() == '\n';
  // Without this, the final newline would yield an extra empty line; write() ends every line with
  // one, so the surplus is popped below when the input had none.
  if (trailingNewline) text.remove_suffix(1);
  if (text.empty() && !trailingNewline) return {};
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    const std::string_view lineText = text.substr(start, end == std::string_view::npos ? end : end - start);
    Line line;
    size_t cellStart = 0;
    while (true) {
      const size_t tab = lineText.find('\t', cellStart);
      const std::string_view cell = lineText.substr(cellStart, tab == std::string_view::npos ? tab : tab - cellStart);
      line.push_back({cell, runeCount(cell)});
      if (tab == std::string_view::npos) break;
      cellStart = tab + 1;
    }
    lines.push_back(std::move(line));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::string out = Aligner(std::move(lines), minWidth, padding, padChar).run();
  if (!trailingNewline && !out.empty()) out.pop_back();
  return out;
}

}  // namespace velmora::support
