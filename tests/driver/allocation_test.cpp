// The block loop allocates nothing: a point of many blocks makes exactly as many allocations as a
// point of one block (the buffers of a point are taken once, at its start).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "driver/point_simulation.h"

namespace {
std::atomic<long long> allocations{0};
}  // namespace

// Counts every allocation of this test program.
void* operator new(std::size_t size) {
  ++allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// The replacement operator new takes its memory from malloc, so free is the matching release
// (the compiler cannot see that pairing).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace tsim {
namespace {

// With `cache`, the point's blocks are taken from it and stored into it (a tuning run's later
// candidates).
long long allocationsOfPoint(Channel& channel, const CodecSettings& settings, bool fast,
                             std::int64_t blocks, ChannelOutputCache* cache = nullptr) {
  RecordingConsole console;
  NullTextOut report;
  RunContext context(RunParameters{}, console);
  context.useFastPaths = fast;
  const CodeFileResult read =
      parseCodeDescription("nk=2\n  nr=1\n  i=0 v=0 3 0 1 10\n  i=1 v=0 3 0 4 6\n");
  MultiThresholdCodec codec(read.description, 4, settings);
  context.parameters.volume = blocks * 2 * codec.blockLength();
  context.parameters.minBlockErr = 1000000;
  const long long before = allocations.load();
  if (cache != nullptr) {
    simulatePoint(context, report, 3.0f, codec, channel, *cache);
  } else {
    simulatePoint(context, report, 3.0f, codec, channel);
  }
  EXPECT_EQ(context.point.transmittedBlocks, blocks);
  return allocations.load() - before;
}

TEST(AllocationTest, BlocksAllocateNothing) {
  QamChannel hard;
  hard.setSoftDecisions(0);
  QamChannel softBpsk;
  softBpsk.setSoftDecisions(1);
  QamChannel soft;
  soft.setBitsPerSymbol(4);
  soft.setSoftDecisions(1);
  PskChannel psk;
  psk.setBitsPerSymbol(3);
  psk.setSoftDecisions(1);
  QamChannel soft64;
  soft64.setBitsPerSymbol(6);
  soft64.setSoftDecisions(1);
  PskChannel psk256;
  psk256.setBitsPerSymbol(8);
  psk256.setSoftDecisions(1);
  // Sums beyond 16 bits: the soft engine decodes block by block.
  CodecSettings wide;
  wide.weights = {1, 3000, 1, 1};
  CodecSettings inner;
  inner.cascadeLength = 8;
  inner.cascadeTypes = {1, 0, 2, 2};
  CodecSettings segments;
  segments.segmentCount = 3;
  struct Case {
    const char* name;
    Channel& channel;
    CodecSettings settings;
    bool fast;
  } cases[] = {{"bpsk hard, batched", hard, {}, true},
               {"bpsk hard, block by block", hard, {}, false},
               {"bpsk soft, soft engine", softBpsk, {}, true},
               {"bpsk soft, soft engine block by block", softBpsk, wide, true},
               {"16-qam soft, soft engine", soft, {}, true},
               {"64-qam soft, soft engine", soft64, {}, true},
               {"256-psk soft, soft engine", psk256, {}, true},
               {"16-qam soft, straightforward", soft, {}, false},
               {"8-psk soft with inner codes", psk, inner, true},
               {"bpsk hard with inner codes, fast noise", hard, inner, true},
               {"bpsk soft with inner codes, soft engine block by block", softBpsk, inner, true},
               {"bpsk hard with segments, fast noise", hard, segments, true},
               {"bpsk soft with segments, soft engine block by block", softBpsk, segments, true},
               {"16-qam soft with inner codes", soft, inner, true},
               {"16-qam soft, soft engine block by block", soft, wide, true}};
  for (Case& c : cases) {
    const long long one = allocationsOfPoint(c.channel, c.settings, c.fast, 1);
    const long long many = allocationsOfPoint(c.channel, c.settings, c.fast, 200);
    EXPECT_EQ(many, one) << c.name;

    // A point's kept channel output is sized once, when the point starts: storing its blocks,
    // decoding them again and simulating the blocks past the bound take nothing per block.
    ChannelOutputCache oneBlock;
    ChannelOutputCache manyBlocks;
    EXPECT_EQ(allocationsOfPoint(c.channel, c.settings, c.fast, 200, &manyBlocks),
              allocationsOfPoint(c.channel, c.settings, c.fast, 1, &oneBlock))
        << c.name << ", storing";
    EXPECT_EQ(allocationsOfPoint(c.channel, c.settings, c.fast, 200, &manyBlocks),
              allocationsOfPoint(c.channel, c.settings, c.fast, 1, &oneBlock))
        << c.name << ", decoding the kept blocks";
    ChannelOutputCache tiny(4000);
    ChannelOutputCache alsoTiny(4000);
    EXPECT_EQ(allocationsOfPoint(c.channel, c.settings, c.fast, 400, &tiny),
              allocationsOfPoint(c.channel, c.settings, c.fast, 200, &alsoTiny))
        << c.name << ", past the bound";
    EXPECT_EQ(allocationsOfPoint(c.channel, c.settings, c.fast, 400, &tiny),
              allocationsOfPoint(c.channel, c.settings, c.fast, 200, &alsoTiny))
        << c.name << ", past the bound again";
  }
}

}  // namespace
}  // namespace tsim
