#include "support/blocks.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace velmora::support {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// size bytes of fresh memory starting on a huge-page boundary, so that the
// whole block can be backed by huge pages.
char* mapAligned(std::size_t size) {
  void* raw = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t tail = start + size + kHugePage - (aligned + size);
  if (tail > 0) munmap(reinterpret_cast<void*>(aligned + size), tail);
  char* block = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
  // Only a hint: where huge pages are off, the block is made of ordinary pages.
  madvise(block, size, MADV_HUGEPAGE);
#endif
  return block;
}

}  // namespace

Blocks::Blocks(std::size_t blockSize) : blockSize_((blockSize + kHugePage - 1) / kHugePage * kHugePage) {
  if (blockSize_ == 0) blockSize_ = kHugePage;
}

Blocks::~Blocks() {
  for (const Block& b : blocks_) munmap(b.data, blockSize_);
}

void Blocks::grow() {
  blocks_.reserve(blocks_.size() + 1);
  blocks_.push_back(Block{mapAligned(blockSize_), 0});
}

void Blocks::append(std::string_view bytes) {
  while (!bytes.empty()) {
    if (blocks_.empty() || blocks_.back().used == blockSize_) grow();
    Block& b = blocks_.back();
    const std::size_t n = std::min(bytes.size(), blockSize_ - b.used);
    std::memcpy(b.data + b.used, bytes.data(), n);
    b.used += n;
    size_ += n;
    bytes.remove_prefix(n);
  }
}

void Blocks::writeTo(std::ostream& os) const {
  for (const Block& b : blocks_) os.write(b.data, static_cast<std::streamsize>(b.used));
}

std::string Blocks::joined() const {
  std::string text;
  text.reserve(size_);
  for (const Block& b : blocks_) text.append(b.data, b.used);
  return text;
}

}  // namespace velmora::support
