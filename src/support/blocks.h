#pragma once
// Bytes held in large blocks taken straight from the system: appending never
// moves what is held, and the blocks are hinted as huge pages where the system
// allows, so holding a long output costs few page faults and no copies.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::support {

class Blocks {
 public:
  // blockSize: the room of each block, rounded up to whole 2 MiB.
  explicit Blocks(std::size_t blockSize = std::size_t{32} << 20);
  ~Blocks();
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  // Appends bytes after those held; throws std::bad_alloc when the system has no room.
  void append(std::string_view bytes);
  // The number of bytes held.
  std::size_t size() const noexcept { return size_; }
  // Writes the bytes held, in order, to os.
  void writeTo(std::ostream& os) const;
  // The bytes held as one text.
  std::string joined() const;

 private:
  struct Block {
    char* data;
    std::size_t used;
  };
  void grow();

  std::size_t blockSize_;
  std::vector<Block> blocks_;
  std::size_t size_ = 0;
};

}  // namespace velmora::support
