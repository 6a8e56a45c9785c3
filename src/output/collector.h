#pragma once
// Collects a listing page by page and prints it once, exactly as Print prints
// the whole list: in the json form each item is rendered as soon as its page
// arrives and only the bytes are kept; the text form keeps its lines; the table
// form keeps its rows, which must all be known before the columns can be
// aligned. Nothing is printed until Print, so a walk that fails prints nothing;
// or, given a regular file to write to as it goes, the json and text forms are
// written there page by page and taken back when the walk fails.
//
//   output::Collector<graph::Message> messages(format);
//   client.ListMessages(folder, search, limit, filter, messages.consumer());
//   messages.Print(os);

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "json/items.h"
#include "output/print.h"
#include "support/blocks.h"
#include "support/output_file.h"
#include "support/columns.h"
#include "support/text.h"

namespace velmora::output {

template <class T>
class Collector {
 public:
  // format as the --output flag gives it: "text", "table", anything else json.
  explicit Collector(std::string_view format)
      : form_(format == "text" ? Form::kText : format == "table" ? Form::kTable : Form::kJson) {}

  // Keeps what the form needs of items.
  void add(const json::Items<T>& items) {
    page_.clear();
    for (std::size_t i = 0; i < items.size(); ++i) {
      switch (form_) {
        case Form::kJson:
          page_ += count_ == 0 ? '[' : ',';
          items.appendJson(i, page_);
          break;
        case Form::kText:
          items.appendJson(i, page_);
          page_ += '\n';
          break;
        case Form::kTable:
          detail::appendRow(page_, items.get(i));
          break;
      }
      ++count_;
    }
    if (form_ == Form::kJson) {
      keep(page_);
    } else {
      // The text and table forms show a value's control characters as escapes.
      keep(support::showControls(page_));
    }
  }

  // From now on the json and text forms are written to file as they are
  // collected, and Print writes the rest there; the table form still holds.
  // file must outlive the collector.
  void writeAsItGoes(support::OutputFile& file) { file_ = form_ == Form::kTable ? nullptr : &file; }

  // Takes back what was written to the file so far (see writeAsItGoes): for a
  // walk that failed.
  void takeBack() noexcept {
    if (file_ != nullptr) file_->takeBack();
  }

  // add as a consumer of listing pages; it refers to this collector.
  std::function<void(const json::Items<T>&)> consumer() {
    return [this](const json::Items<T>& items) { add(items); };
  }

  // The number of items collected.
  std::size_t size() const noexcept { return count_; }

  // Prints what was collected, as Print prints the list of all items (null in
  // the json form when there were none), and flushes os.
  void Print(std::ostream& os) const {
    if (file_ != nullptr) {
      if (form_ == Form::kJson) file_->write(count_ == 0 ? "null\n" : "]\n");
      return;
    }
    switch (form_) {
      case Form::kJson:
        if (count_ == 0) {
          os << "null\n";
        } else {
          kept_.writeTo(os);
          os << "]\n";
        }
        break;
      case Form::kText:
        kept_.writeTo(os);
        break;
      case Form::kTable:
        if (count_ > 0) {
          std::string text;
          detail::appendHeading<T>(text);
          text += kept_.joined();
          os << support::alignColumns(text);
        }
        break;
    }
    os.flush();
  }

 private:
  enum class Form { kJson, kText, kTable };

  void keep(std::string_view bytes) {
    if (file_ != nullptr) {
      file_->write(bytes);
    } else {
      kept_.append(bytes);
    }
  }

  Form form_;
  std::size_t count_ = 0;
  std::string page_;  // the page being rendered; its room is reused
  support::Blocks kept_;
  support::OutputFile* file_ = nullptr;
};

}  // namespace velmora::output
