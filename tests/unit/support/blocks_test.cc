/*
 * Appends pieces of a letter pattern to a block buffer and checks that its size, its joined copy
 * and its stream output match a plain string built alongside.
 */
#include "support/blocks.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace velmora::support {
namespace {

TEST(BlocksTest, HoldsBytesInOrderAcrossBlockBoundaries) {
  struct Case {
    const char* name;
    std::size_t total;
    std::size_t chunk;
  };
  const Case cases[] = {
      {"nothing", 0, 1},
      {"a few bytes", 5, 5},
      {"one block exactly", std::size_t{2} << 20, 4096},
      {"odd pieces over three blocks", (std::size_t{5} << 20) + 123, 70001},
      {"one piece larger than a block", (std::size_t{4} << 20) + 7, (std::size_t{4} << 20) + 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Blocks blocks(1);  // rounded up to the smallest block, 2 MiB
    std::string want;
    for (std::size_t at = 0; at < c.total;) {
      std::string piece;
      // The letter follows from the offset (0 gives a, 1 gives h, 2 gives o), so shifted bytes
      // show. A total of 5243003 in chunks of 70001 makes 74 full pieces and a last one of 62929.
      for (std::size_t i = 0; i < c.chunk && at < c.total; ++i, ++at) piece += static_cast<char>('a' + (at * 7) % 26);
      blocks.append(piece);
      want += piece;
    }
    EXPECT_EQ(blocks.size(), want.size());
    EXPECT_EQ(blocks.joined(), want);
    std::ostringstream os;
    blocks.writeTo(os);
    EXPECT_EQ(os.str(), want);
  }
}

}  // namespace
}  // namespace velmora::support
