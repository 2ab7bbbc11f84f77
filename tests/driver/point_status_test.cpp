/*
 * Tests the progress display of a simulated point. pointStatusText builds one status string from
 * the counts, both limits and the elapsed time. PointStatusLine redraws it on a StatusLine no more
 * often than every quarter second, timed by a ManualClock, and erases it when the point ends.
 * simulatePoint reports through a PointWatcher set in context.watcher: pointStarted once,
 * blocksDone while blocks run, pointFinished once. A recording watcher checks that both block
 * loops report and that watching leaves the results unchanged.
 */
#include "driver/point_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "channel/qam_channel.h"
#include "codec/code_description.h"
#include "driver/point_simulation.h"

namespace tsim {
namespace {

struct StatusTextCase {
  const char* name;
  std::int64_t bits;
  std::int64_t errorBlocks;
  std::int64_t decoderErrors;
  std::int64_t elapsedMilliseconds;
  const char* expected;
};

class StatusText : public ::testing::TestWithParam<StatusTextCase> {};

// volume 1000000 bits, minBlockErr 20: the estimate follows whichever limit is nearer.
TEST_P(StatusText, ShowsProgressTowardsTheNearerLimit) {
  const StatusTextCase& c = GetParam();
  PointCounts counts;
  counts.transmittedBits = c.bits;
  counts.errorBlocks = c.errorBlocks;
  counts.decoderErrors = c.decoderErrors;
  // BER is decoder errors over bits: 50 / 250000 gives 2.00e-04. The time left follows the larger
  // fraction done. A quarter of the bits in 30 s leaves 90 s. Half the error blocks, against a
  // tenth of the bits, in 4000 s leaves 4000 s, printed as 1:06:40.
  EXPECT_EQ(pointStatusText(3.25f, 1000000, 20, counts, c.elapsedMilliseconds), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusText,
    ::testing::Values(
        StatusTextCase{"nothing_done_yet", 0, 0, 0, 0,
                       "EbN0 3.25 dB | 0 of 1000000 bits | 0 of 20 error blocks | BER 0.00e+00 | "
                       "0:00 elapsed"},
        StatusTextCase{"quarter_of_the_bits", 250000, 2, 50, 30000,
                       "EbN0 3.25 dB | 250000 of 1000000 bits | 2 of 20 error blocks | BER "
                       "2.00e-04 | 0:30 elapsed, 1:30 left"},
        StatusTextCase{"half_the_error_blocks", 100000, 10, 900, 4000000,
                       "EbN0 3.25 dB | 100000 of 1000000 bits | 10 of 20 error blocks | BER "
                       "9.00e-03 | 1:06:40 elapsed, 1:06:40 left"}),
    [](const ::testing::TestParamInfo<StatusTextCase>& info) {
      // Case names come from the table, so a failure names its case.
      return std::string(info.param.name);
    });

TEST(PointStatusLineTest, RedrawsAtMostEveryQuarterSecondAndClearsAtTheEnd) {
  StringTextOut terminal;
  StatusLine line(terminal);
  // start, then the blocksDone calls at 100, 249, 250, 300 and 600 ms
  ManualClock clock(0, {{10, 0}, {10, 100}, {10, 249}, {10, 250}, {10, 300}, {10, 600}});
  // Redraws need 250 ms since the last one. From the start at 0, the call at 250 ms draws 300 bits
  // and the call at 600 ms draws 500 bits, while 100, 249 and 300 ms are skipped. That gives two
  // carriage returns.
  PointStatusLine status(line, clock);
  status.pointStarted(1.0f, 1000, 20);
  PointCounts counts;
  for (int call = 0; call < 5; ++call) {
    counts.transmittedBits += 100;
    status.blocksDone(counts);
  }
  const std::string drawn = terminal.text();
  EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\r'), 2) << drawn;
  EXPECT_NE(drawn.find("300 of 1000 bits"), std::string::npos);
  EXPECT_NE(drawn.find("500 of 1000 bits"), std::string::npos);
  status.pointFinished();
  // Finishing writes a carriage return and the terminal's erase-to-end-of-line sequence, leaving
  // the line blank.
  EXPECT_EQ(terminal.text().substr(drawn.size()), "\r\x1b[K");
}

// Keeps every call, to see what the block loops report.
class RecordingWatcher : public PointWatcher {
 public:
  void pointStarted(float ebN0, std::int64_t volume, std::int64_t minBlockErr) override {
    events.push_back(formatText("start %.1f %lld %lld", static_cast<double>(ebN0),
                                static_cast<long long>(volume),
                                static_cast<long long>(minBlockErr)));
  }
  // Only the bit count of each report is kept, to check its order and bound.
  void blocksDone(const PointCounts& counts) override { bits.push_back(counts.transmittedBits); }
  void pointFinished() override { events.push_back("finish"); }

  std::vector<std::string> events;
  std::vector<std::int64_t> bits;
};

// Both block loops report their progress while the point runs, and a watched point gives the
// same figures as an unwatched one.
TEST(PointWatchTest, BothBlockLoopsReportProgressWithoutChangingThePoint) {
  const CodeFileResult code = parseCodeDescription("nk=1\n  nr=1\n  i=0  v=0  4  0  1  4  6\n");
  ASSERT_EQ(code.status, CodeFileStatus::ok);
  // fast switches context.useFastPaths, so both block loops run under the same checks.
  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast path" : "block by block");
    double ber[2] = {};
    std::int64_t bits[2] = {};
    // One watcher serves the pair of runs but is attached only to the second, so its records come
    // from one point.
    RecordingWatcher watcher;
    for (int watched = 0; watched < 2; ++watched) {
      RecordingConsole console;
      StringTextOut report;
      RunContext context(RunParameters{}, console);
      context.parameters.volume = 13 * 1000;
      context.parameters.minBlockErr = 1000;
      context.useFastPaths = fast;
      context.channelSeed = 77;
      // The unwatched run (watched == 0) gives the figures the watched run must match.
      if (watched == 1) context.watcher = &watcher;
      MultiThresholdCodec codec(code.description, 3);
      QamChannel channel;
      channel.setBitsPerSymbol(1);
      channel.setSoftDecisions(0);
      channel.setSeed(77);
      ber[watched] = simulatePoint(context, report, 4.0f, codec, channel);
      bits[watched] = context.point.transmittedBits;
    }
    EXPECT_EQ(ber[0], ber[1]);
    EXPECT_EQ(bits[0], bits[1]);
    // One start, with the Eb/N0 and both limits, and one finish, however many blocks ran.
    EXPECT_EQ(watcher.events, (std::vector<std::string>{"start 4.0 13000 1000", "finish"}));
    ASSERT_GE(watcher.bits.size(), 10u);  // 1000 blocks, reported every 64 at the most
    EXPECT_TRUE(std::is_sorted(watcher.bits.begin(), watcher.bits.end()));
    // Counts reported while running rise and never pass the point's final bit count.
    EXPECT_LE(watcher.bits.back(), bits[1]);
  }
}

}  // namespace
}  // namespace tsim
