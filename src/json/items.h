#pragma once
// The items of one decoded page, handed to whoever consumes a listing. They are
// views into the page's parsed text: valid only while the consumer's call lasts,
// and read into owning records only when asked.

#include <cstddef>
#include <string>

namespace velmora::json {

template <class T>
struct RecordView;

template <class T>
class Items {
 public:
  // How the decoder behind the items writes and reads item i.
  struct Access {
    void (*appendJson)(const void* page, std::size_t i, std::string& out);
    void (*read)(const void* page, std::size_t i, T& out);
    const RecordView<T>* (*view)(const void* page, std::size_t i);
  };

  Items() = default;
  Items(const Access* access, const void* page, std::size_t size, std::size_t from = 0)
      : access_(access), page_(page), from_(from), size_(size) {}

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The first n items (all when there are fewer).
  Items first(std::size_t n) const { return slice(0, n); }
  // The n items from item from on (fewer when the page ends sooner).
  Items slice(std::size_t from, std::size_t n) const {
    const std::size_t start = from < size_ ? from : size_;
    return Items(access_, page_, n < size_ - start ? n : size_ - start, from_ + start);
  }

  // Appends item i as compact JSON: the bytes json::toJson(get(i)) gives.
  void appendJson(std::size_t i, std::string& out) const { access_->appendJson(page_, from_ + i, out); }

  // The parsed view of item i (json/views.h): which of its fields hold a value,
  // and those values, read without building the record.
  const RecordView<T>& view(std::size_t i) const { return *access_->view(page_, from_ + i); }

  // Item i read into an owning record.
  T get(std::size_t i) const {
    T item{};
    access_->read(page_, from_ + i, item);
    return item;
  }

 private:
  const Access* access_ = nullptr;
  const void* page_ = nullptr;
  std::size_t from_ = 0;  // the page's index of item 0
  std::size_t size_ = 0;
};

}  // namespace velmora::json
