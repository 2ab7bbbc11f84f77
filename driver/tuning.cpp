/*
 * Searches the (weight, threshold) pairs of decoder iterations by simulating the same point once
 * per candidate through `target.simulate`. Candidates are written straight into the codec's weight
 * and threshold vectors, so the codec always holds the pair being tried. After each search the
 * best pair found is written back. tuneIterations makes each iteration in turn the last one and
 * runs searchWeightThreshold on it. tuneNeighbourhood sweeps all the chosen iterations in passes
 * instead. Improvements go to the report as tables and to the console as one line. The wrappers at
 * the end give each call a TuningPoint that can keep the point's channel output for reuse.
 */
#include "driver/tuning.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "driver/codec_report.h"
#include "driver/point_simulation.h"
#include "platform/windows1251.h"

namespace tsim {
namespace {

// The per-iteration settings block, then the statistics of the latest point.
void writeTables(TextOut& report, const MultiThresholdCodec& codec, const PointCounts& point) {
  writeIterationSettings(report, codec);
  writeDecoderResults(report, point.statistics, codec.iterationCount());
}

// The format is converted to Windows-1251 on the first call and kept in the static for every later
// one.
void writeDecoderBer(TextOut& report, float ber) {
  static const std::string line =
      toWindows1251("Вероятность ошибки на выходе декодера составила %6.2e\n");
  report.printf(line.c_str(), static_cast<double>(ber));
}

// Pairs simulated by one search; entry 0 is unused and entry 1 holds the starting pair.
class TriedPairs {
 public:
  // Entries 1 to kCapacity-1 are usable and the start pair takes entry 1, so a search can add at
  // most 998 candidates.
  static constexpr int kCapacity = 1000;

  // Forgets every earlier pair, so each search starts with only its own starting pair.
  void start(int weight, int threshold) {
    weights_[1] = weight;
    thresholds_[1] = threshold;
    next_ = 2;
  }
  // A linear scan over the pairs stored so far; each one holds at most 999 entries.
  bool contains(int weight, int threshold) const {
    for (int k = 1; k < next_; ++k) {
      if (weights_[k] == weight && thresholds_[k] == threshold) return true;
    }
    return false;
  }
  bool full() const { return next_ >= kCapacity; }
  void add(int weight, int threshold) {
    weights_[next_] = weight;
    thresholds_[next_] = threshold;
    ++next_;
  }

 private:
  std::array<int, kCapacity> weights_{};
  std::array<int, kCapacity> thresholds_{};
  int next_ = 2;
};

// Breaks ties between equal metrics in favour of the pair nearer to (0, 0).
long long squareSum(long long w, long long t) {
  return w * w + t * t;
}

}  // namespace

std::int64_t tuningMetric(const MultiThresholdCodec& codec, const DecoderStatistics& statistics,
                          int it) {
  // The statistics vectors hold iteration `it` at index it + 1.
  const std::int64_t errors = statistics.errorCounts[it + 1];
  if (codec.tuningMetricFlags()[it] == 0) return errors;
  const std::int64_t goodFlips = statistics.goodFlipCounts[it + 1];
  // Without a single good flip the ratio is undefined. With no error left the iteration had
  // nothing to correct, and that is the best result; with errors left it corrected none of them,
  // the worst.
  if (goodFlips == 0) return errors == 0 ? 0 : std::numeric_limits<std::int64_t>::max();
  // Example: 40 errors, 20 good flips and 30 flips give 40 / 20 x 30 = 60.
  const double metric = static_cast<double>(errors) / static_cast<double>(goodFlips) *
                        static_cast<double>(statistics.flipCounts[it + 1]);
  return static_cast<std::int64_t>(metric);
}

// Makes iteration `it` the last one decoded and scores the current pair as the baseline. Each pass
// then tries the 5 x 5 grid around the pair held when the pass began, skipping any pair tried
// earlier. A candidate wins on a smaller metric, or on an equal metric with a smaller w² + t².
// Passes repeat while one of them improves the best metric and the list still has room.
double searchWeightThreshold(TuningTarget& target, int it) {
  MultiThresholdCodec& codec = target.codec;
  TextOut& report = target.report;
  std::vector<int>& weights = codec.weights();
  std::vector<int>& thresholds = codec.thresholds();
  TriedPairs tried;
  codec.setIterationCount(it + 1);
  target.simulate();
  std::int64_t best = tuningMetric(codec, target.context.point.statistics, it);
  int bestWeight = weights[it];
  int bestThreshold = thresholds[it];
  tried.start(bestWeight, bestThreshold);

  bool another = true;
  while (another) {
    const int w0 = weights[it];
    const int t0 = thresholds[it];
    const std::int64_t passBest = best;
    // Weights below 0 are never tried. Example: w0 = 1 gives weights 0 to 3.
    for (int w = std::max(0, w0 - 2); w <= w0 + 2 && !tried.full(); ++w) {
      for (int t = t0 - 2; t <= t0 + 2; ++t) {
        if (tried.contains(w, t)) continue;
        // A full list ends the search: no pair is simulated twice.
        if (tried.full()) break;
        weights[it] = w;
        thresholds[it] = t;
        const double ber = target.simulate();
        // With the tuning flag set, the console shows the BER scaled by flips / good flips.
        // Example: BER 1e-3, 30 flips and 20 good flips show 1.5e-3.
        float shown = static_cast<float>(ber);
        const DecoderStatistics& statistics = target.context.point.statistics;
        const std::int64_t goodFlips = statistics.goodFlipCounts[it + 1];
        if (codec.tuningMetricFlags()[it] != 0 && goodFlips != 0) {
          shown = static_cast<float>(ber * static_cast<double>(statistics.flipCounts[it + 1]) /
                                     static_cast<double>(goodFlips));
        }
        const std::int64_t metric = tuningMetric(codec, target.context.point.statistics, it);
        tried.add(w, t);
        if (metric < best ||
            (metric == best && squareSum(w, t) < squareSum(bestWeight, bestThreshold))) {
          best = metric;
          bestWeight = w;
          bestThreshold = t;
          writeTables(report, codec, target.context.point);
          report.flush();
          target.context.console.printf("weigth %2d | threshold %2d | BER %.2e\n", w, t,
                                        static_cast<double>(shown));
        }
      }
    }
    // The grid leaves its last candidate in the vectors, so the best pair has to be put back
    // before the next pass centres on it.
    weights[it] = bestWeight;
    thresholds[it] = bestThreshold;
    // A pass that found nothing better ends the search.
    another = best != passBest && !tried.full();
  }
  // The last simulation was of the last candidate, so this one leaves the best pair's statistics
  // in context.point and gives the BER that is returned.
  return target.simulate();
}

void tuneIterations(TuningTarget& target, int begIter, int endIter) {
  MultiThresholdCodec& codec = target.codec;
  TextOut& report = target.report;
  RunContext& context = target.context;
  // 0 stands for all of the codec's iterations.
  if (endIter == 0) endIter = codec.iterationCount();
  const double ber = target.simulate();
  context.console.printf("EbN0 is %6.2f    Channel BER is %6.2e   Decoder BER is %6.2e\n",
                         static_cast<double>(target.ebN0), context.point.channelBer(), ber);
  writeTables(report, codec, target.context.point);
  report.flush();
  // Each search leaves the codec decoding it + 1 iterations with the pair found, and the next
  // round adds one more iteration on top of them.
  for (int it = begIter; it < endIter; ++it) {
    codec.setIterationCount(it + 1);
    target.simulate();
    const float result = static_cast<float>(searchWeightThreshold(target, it));
    writeTables(report, codec, target.context.point);
    writeDecoderBer(report, result);
    context.console.printf("Decoder BER is %6.2e Iter is %d\n", static_cast<double>(result), it);
    report.flush();
  }
}

// Every candidate is judged by errorCounts[n], the errors left after the last of the n iterations,
// whichever iteration it changes. `best` carries over across iterations and passes, so a candidate
// must beat the best result of the whole run so far. `ber` is the decoder BER of the last accepted
// candidate.
void tuneNeighbourhood(TuningTarget& target, int begIter, int endIter) {
  MultiThresholdCodec& codec = target.codec;
  TextOut& report = target.report;
  RunContext& context = target.context;
  const int n = codec.iterationCount();
  if (endIter == 0) endIter = n;
  std::vector<int>& weights = codec.weights();
  std::vector<int>& thresholds = codec.thresholds();
  float ber = static_cast<float>(target.simulate());
  std::int64_t best = context.point.statistics.errorCounts[n];
  context.console.printf("EbN0 is %6.2f    Channel BER is %6.2e   Decoder BER is %6.2e\n",
                         static_cast<double>(target.ebN0), context.point.channelBer(),
                         static_cast<double>(ber));
  writeTables(report, codec, target.context.point);
  report.flush();

  for (;;) {
    const float passBer = ber;
    for (int it = begIter; it < endIter; ++it) {
      int bestWeight = weights[it];
      int bestThreshold = thresholds[it];
      const int w0 = weights[it];
      for (int w = std::max(0, w0 - 1); w <= w0 + 1; ++w) {
        // The window follows the threshold the vector holds now: the loop below leaves there the
        // last threshold it tried, so it moves up by one for each weight.
        const int tc = thresholds[it];
        for (int t = tc - 1; t <= tc + 1; ++t) {
          weights[it] = w;
          thresholds[it] = t;
          const float trial = static_cast<float>(target.simulate());
          const std::vector<Count>& counts = context.point.statistics.errorCounts;
          const std::int64_t h = counts[n];
          // For iteration 0 both indices are 0, so the second condition always holds.
          const bool better = h < best && counts[std::max(it - 1, 0)] >= counts[it];
          const bool tie = h == best && squareSum(t, w) < squareSum(bestThreshold, bestWeight);
          if (better || tie) {
            ber = trial;
            best = h;
            bestWeight = w;
            bestThreshold = t;
            writeTables(report, codec, target.context.point);
            report.flush();
          }
        }
      }
      // The inner loops leave the last candidate in the vectors, so the best pair is written back
      // before moving on to the next iteration.
      weights[it] = bestWeight;
      thresholds[it] = bestThreshold;
      context.console.printf("Iter = %d Decoder BER is %6.2e\n", it, static_cast<double>(ber));
    }
    writeTables(report, codec, target.context.point);
    writeDecoderBer(report, ber);
    context.console.printf("Decoder BER is %6.2e\n", static_cast<double>(ber));
    report.flush();
    // A pass that accepts no candidate leaves `ber` equal to passBer, which ends the loop. A BER
    // of exactly zero also ends it.
    if (ber == 0.0f || ber == passBer) return;
  }
}

}  // namespace tsim

namespace tsim {
namespace {

// The point every candidate of one tuning call simulates, its channel output kept for the next
// candidates within the run's bound (the same counts as simulating it anew each time).
class TuningPoint {
 public:
  TuningPoint(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
              Channel& channel)
      : context_(context), report_(report), ebN0_(ebN0), codec_(codec), channel_(channel) {
    // A cache is kept only when the run gives it a positive byte budget; otherwise every candidate
    // simulates the point in full.
    if (context.channelOutputCacheBytes > 0) cache_.emplace(context.channelOutputCacheBytes);
  }

  TuningTarget target() {
    // The lambda captures `this`, so the target must not outlive this TuningPoint. In the wrappers
    // below both are locals of one call.
    return TuningTarget{context_, report_, codec_, ebN0_, [this] { return simulate(); }};
  }

 private:
  double simulate() {
    if (cache_) return simulatePoint(context_, report_, ebN0_, codec_, channel_, *cache_);
    return simulatePoint(context_, report_, ebN0_, codec_, channel_);
  }

  RunContext& context_;
  TextOut& report_;
  float ebN0_;
  MultiThresholdCodec& codec_;
  Channel& channel_;
  std::optional<ChannelOutputCache> cache_;
};

}  // namespace

void tuneIterations(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                    Channel& channel, int begIter, int endIter) {
  // The point and its cache live only for this call, so channel output is never reused across
  // tuning calls.
  TuningPoint point(context, report, ebN0, codec, channel);
  TuningTarget target = point.target();
  tuneIterations(target, begIter, endIter);
}

void tuneNeighbourhood(RunContext& context, TextOut& report, float ebN0, MultiThresholdCodec& codec,
                       Channel& channel, int begIter, int endIter) {
  TuningPoint point(context, report, ebN0, codec, channel);
  TuningTarget target = point.target();
  tuneNeighbourhood(target, begIter, endIter);
}

double searchWeightThreshold(RunContext& context, TextOut& report, int it, float ebN0,
                             MultiThresholdCodec& codec, Channel& channel) {
  TuningPoint point(context, report, ebN0, codec, channel);
  TuningTarget target = point.target();
  return searchWeightThreshold(target, it);
}

}  // namespace tsim
