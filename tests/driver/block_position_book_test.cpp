#include "driver/block_position_book.h"

#include <gtest/gtest.h>

namespace tsim {
namespace {

BlockPosition at(std::int64_t block, std::uint32_t marker) {
  return {block, marker, UniformGenerator(marker, marker + 1)};
}

TEST(BlockPositionBookTest, GivesTheLatestKnownPositionOfTheSameSequence) {
  BlockPositionBook book;
  const BlockPosition origin = at(0, 7);
  const BlockDraws draws{26, 52};
  book.begin(origin, draws);
  for (const std::int64_t block : {64, 192, 128, 128, 0})
    book.add(at(block, static_cast<std::uint32_t>(block + 1)));
  EXPECT_EQ(book.size(), 3u);  // block 0 and the second 128 are not kept
  EXPECT_EQ(book.latestAtOrBefore(63, origin), origin);
  EXPECT_EQ(book.latestAtOrBefore(64, origin), at(64, 65));
  EXPECT_EQ(book.latestAtOrBefore(191, origin), at(128, 129));
  EXPECT_EQ(book.latestAtOrBefore(1000, origin), at(192, 193));
  // A fallback at least as late wins.
  EXPECT_EQ(book.latestAtOrBefore(150, at(140, 1)), at(140, 1));

  // The same sequence again keeps everything; another start or other draws forget it.
  book.begin(origin, draws);
  EXPECT_EQ(book.size(), 3u);
  book.begin(origin, BlockDraws{26, 54});
  EXPECT_EQ(book.size(), 0u);
  book.add(at(64, 1));
  book.begin(at(0, 8), BlockDraws{26, 54});
  EXPECT_EQ(book.latestAtOrBefore(100, origin), origin);
}

}  // namespace
}  // namespace tsim
