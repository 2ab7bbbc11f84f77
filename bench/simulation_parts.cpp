/*
 * Times the two heavy parts of one simulation point separately: noise generation with
 * transmission, then decoding. It picks an engine by trying batched hard noise, soft BPSK noise,
 * fast noise decoded block by block, the incremental engine, then the straightforward engine. The
 * chosen engine draws and encodes its data once, before any timing starts. `timeParts` then times
 * all transmit calls and, after them, all decode calls.
 */
#include "bench/simulation_parts.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "driver/batched_engine.h"
#include "driver/fast_noise_engine.h"
#include "driver/incremental_engine.h"
#include "driver/point_simulation.h"
#include "driver/soft_bpsk_engine.h"
#include "driver/straightforward_engine.h"

namespace tsim::bench {
namespace {

using Clock = std::chrono::steady_clock;

// Times `transmit(n)` and then `decode(n)` over `blocks` blocks in steps of `step`.
template <typename Engine>
PartTimes timeParts(Engine& engine, std::int64_t blocks, int step) {
  // Size of each step, with the last step taking the remainder. For example, blocks = 100 and step
  // = 64 give 64 and then 36.
  const auto lanes = [&](std::int64_t done) {
    return static_cast<int>(std::min<std::int64_t>(step, blocks - done));
  };
  PartTimes times;
  auto start = Clock::now();
  // Every transmission runs before any decoding, so each total holds only its own part.
  for (std::int64_t done = 0; done < blocks; done += step)
    engine.transmit(lanes(done));
  times.transmission = std::chrono::duration<double>(Clock::now() - start).count();
  start = Clock::now();
  for (std::int64_t done = 0; done < blocks; done += step)
    engine.decode(lanes(done));
  times.decoding = std::chrono::duration<double>(Clock::now() - start).count();
  return times;
}

// The parts of the engines that go block after block take one block at a time.
struct OneBlock {
  // Adapts engines whose transmit and decode take no count: the lane count is ignored, so with
  // step 1 each call handles one block.
  StraightforwardEngine& engine;
  void transmit(int) { engine.transmit(); }
  void decode(int) { engine.decode(); }
};

}  // namespace

PartTimes timeSimulationParts(const RunContext& context, float ebN0, MultiThresholdCodec& codec,
                              Channel& channel, std::int64_t blocks) {
  configurePoint(ebN0, codec, channel);
  // The engine makeBlockEngine would choose.
  if (context.useFastPaths && BitSlicedDecoder::supports(codec)) {
    if (std::unique_ptr<HardNoise> noise = channel.makeHardNoise()) {
      BatchedEngine batched(codec, std::move(noise), 0);
      // Fills the whole batch once, outside the timed loops.
      batched.drawAndEncode(BatchedEngine::kCapacity);
      return timeParts(batched, blocks, BatchedEngine::kCapacity);
    }
  }
  if (context.useFastPaths && IncrementalDecoder::supports(codec)) {
    std::unique_ptr<SoftNoise> noise = channel.makeSoftNoise();
    // Falls back to symbol soft noise when the channel gives no BPSK soft noise.
    if (!noise) noise = channel.makeSymbolSoftNoise();
    if (noise) {
      SoftBpskEngine soft(codec, channel, std::move(noise), 0);
      soft.drawAndEncode(SoftBpskEngine::kCapacity);
      return timeParts(soft, blocks, SoftBpskEngine::kCapacity);
    }
  }
  // Settings those two do not take: the fast noise, decoded block by block.
  if (context.useFastPaths) {
    // Takes the first noise the channel can make, trying hard, then BPSK soft, then symbol soft.
    std::unique_ptr<FastNoiseEngine> fastNoise;
    if (std::unique_ptr<HardNoise> noise = channel.makeHardNoise()) {
      fastNoise = std::make_unique<FastNoiseEngine>(codec, channel, std::move(noise), 0);
    } else if (std::unique_ptr<BpskSoftNoise> soft = channel.makeSoftNoise()) {
      fastNoise = std::make_unique<FastNoiseEngine>(codec, channel, std::move(soft), 0);
    } else if (std::unique_ptr<SoftNoise> symbols = channel.makeSymbolSoftNoise()) {
      fastNoise = std::make_unique<FastNoiseEngine>(codec, channel, std::move(symbols), 0);
    }
    if (fastNoise) {
      fastNoise->drawAndEncode();
      OneBlock one{*fastNoise};
      return timeParts(one, blocks, 1);
    }
  }
  // Reached only when the channel made none of the three fast noises.
  if (context.useFastPaths && IncrementalDecoder::supports(codec)) {
    IncrementalEngine incremental(codec, channel, 0);
    incremental.drawAndEncode();
    OneBlock one{incremental};
    return timeParts(one, blocks, 1);
  }
  // Used when fast paths are off or no other engine fits.
  StraightforwardEngine straightforward(codec, channel, 0);
  straightforward.drawAndEncode();
  OneBlock one{straightforward};
  return timeParts(one, blocks, 1);
}

}  // namespace tsim::bench
