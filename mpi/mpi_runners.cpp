/*
 * Spreads the chunks of a point over the service threads of the other MPI ranks, with rank 0
 * running the front end. On the first point, rank 0 sends each other rank a setup message with the
 * run parameters, the channel seed, the fast-path flag, the codec settings and the encoder file
 * text. Each point then gets one MpiChunkRunner per remote thread. A runner sends a job carrying
 * the first block, the block count, the start position and the point's settings, then waits for
 * the answer. The other ranks run serveChunks: after the setup, each thread rebuilds the codec,
 * channel and engine whenever the point settings change. finish releases the other ranks with a
 * setup flag of 0, or with a count of -1 per thread.
 */
#include "mpi/mpi_runners.h"

#include <mpi.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#include "codec/code_description.h"
#include "driver/channel_setup.h"
#include "driver/lab_options.h"
#include "driver/point_simulation.h"
#include "driver/program.h"
#include "driver/run_context.h"
#include "driver/run_description.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace tsim {
namespace {

constexpr int kSetupTag = 1;
// Each service thread has its own tag, so the answers for two threads of one rank cannot be taken
// for each other.
constexpr int kChunkTag = 100;  // plus the service thread's index

// The bytes of a message, written and read back in the same order. The ranks of a job run the
// same executable on machines of one kind, so values travel as their object representation.
class MessageWriter {
 public:
  template <class T>
  void put(const T& value) {
    // Values are copied byte for byte, so only trivially copyable types can be sent.
    static_assert(std::is_trivially_copyable_v<T>);
    const auto* bytes = reinterpret_cast<const char*>(&value);
    bytes_.insert(bytes_.end(), bytes, bytes + sizeof value);
  }
  template <class T>
  void putVector(const std::vector<T>& values) {
    // The length goes first as int64, and getVector reads it back the same way.
    put(static_cast<std::int64_t>(values.size()));
    for (const T& value : values)
      put(value);
  }
  // No length is written, so raw bytes must come last and be read back with rest().
  void putBytes(const std::vector<char>& bytes) {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  const std::vector<char>& bytes() const { return bytes_; }

 private:
  std::vector<char> bytes_;
};

class MessageReader {
 public:
  explicit MessageReader(std::vector<char> bytes) : bytes_(std::move(bytes)) {}
  template <class T>
  T get() {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    // A message shorter than the value being read aborts the whole job.
    if (at_ + sizeof value > bytes_.size()) fail();
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  template <class T>
  std::vector<T> getVector() {
    const auto size = get<std::int64_t>();
    // The length is checked against the bytes left before allocating. Example: with 16 bytes left,
    // at most 4 ints can be read, so a corrupt length cannot ask for a huge vector.
    if (size < 0 || static_cast<std::size_t>(size) > (bytes_.size() - at_) / sizeof(T)) fail();
    std::vector<T> values(static_cast<std::size_t>(size));
    for (T& value : values)
      value = get<T>();
    return values;
  }
  // Everything not read yet.
  std::vector<char> rest() const {
    return std::vector<char>(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), bytes_.end());
  }

 private:
  [[noreturn]] static void fail() {
    std::fprintf(stderr, "thresholdsim-mpi: a message between the ranks is cut short\n");
    // MPI_Abort ends every rank; exit is reached only if it returns.
    MPI_Abort(MPI_COMM_WORLD, 3);
    std::exit(3);
  }
  std::vector<char> bytes_;
  std::size_t at_ = 0;
};

// Writes the block index, the information state and the two noise states. getPosition reads them
// back in this order and rebuilds the generator from the states.
void putPosition(MessageWriter& message, const BlockPosition& position) {
  message.put(position.block);
  message.put(position.informationState);
  message.put(position.noise.state1());
  message.put(position.noise.state2());
}

BlockPosition getPosition(MessageReader& message) {
  BlockPosition position;
  position.block = message.get<std::int64_t>();
  position.informationState = message.get<std::uint32_t>();
  const auto state1 = message.get<std::uint32_t>();
  const auto state2 = message.get<std::uint32_t>();
  position.noise = UniformGenerator(state1, state2);
  return position;
}

void putStatistics(MessageWriter& message, const DecoderStatistics& statistics) {
  // The order of these six vectors and the bit count must match getStatistics.
  for (const auto* counter : {&statistics.errorCounts, &statistics.flipCounts,
                              &statistics.goodFlipCounts, &statistics.cascadeFlipCounts,
                              &statistics.cascadeGoodFlipCounts, &statistics.syndromeCounts}) {
    message.putVector(*counter);
  }
  message.put(statistics.decodedBitCount);
}

DecoderStatistics getStatistics(MessageReader& message) {
  DecoderStatistics statistics;
  for (auto* counter : {&statistics.errorCounts, &statistics.flipCounts, &statistics.goodFlipCounts,
                        &statistics.cascadeFlipCounts, &statistics.cascadeGoodFlipCounts,
                        &statistics.syndromeCounts}) {
    *counter = message.getVector<Count>();
  }
  statistics.decodedBitCount = message.get<Count>();
  return statistics;
}

void send(const MessageWriter& message, int rank, int tag) {
  const std::vector<char>& bytes = message.bytes();
  // The byte count is passed as an int, as MPI_Send takes it.
  checkMpi(
      MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, rank, tag, MPI_COMM_WORLD),
      "MPI_Send");
}

// Probes until a matching message arrives, to learn its size, and then receives exactly that
// message.
MessageReader receive(int rank, int tag) {
  // A blocking probe would poll without pause and take a core from the simulation (the answer
  // to a chunk takes milliseconds to come), so the wait sleeps between probes.
  MPI_Status status;
  for (int arrived = 0;;) {
    checkMpi(MPI_Iprobe(rank, tag, MPI_COMM_WORLD, &arrived, &status), "MPI_Iprobe");
    if (arrived != 0) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  int size = 0;
  checkMpi(MPI_Get_count(&status, MPI_BYTE, &size), "MPI_Get_count");
  std::vector<char> bytes(static_cast<std::size_t>(size));
  checkMpi(MPI_Recv(bytes.data(), size, MPI_BYTE, rank, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE),
           "MPI_Recv");
  return MessageReader(std::move(bytes));
}

// The codec as rank 0 built it: the iterations it was built for and every setting the code file
// does not carry, so that the other ranks build the same one from the same file.
void putCodecSettings(MessageWriter& message, const MultiThresholdCodec& codec) {
  // The order of the fields must match getCodecSettings.
  message.put(codec.constructedIterationCount());
  message.put(codec.cascadeLength());
  message.put(codec.segmentCount());
  for (const std::vector<int>* list :
       {&codec.thresholds(), &codec.weights(), &codec.syndromeWeightMethods(),
        &codec.cascadeTypes(), &codec.tuningMetricFlags(), &codec.checkBranchesUsed(),
        &codec.infoBranchesUsed()}) {
    message.putVector(*list);
  }
}

struct CodecSetup {
  int iterations = 0;
  CodecSettings settings;
};

CodecSetup getCodecSettings(MessageReader& message) {
  CodecSetup setup;
  setup.iterations = message.get<int>();
  CodecSettings& s = setup.settings;
  s.cascadeLength = message.get<int>();
  s.segmentCount = message.get<int>();
  for (std::vector<int>* list :
       {&s.thresholds, &s.weights, &s.syndromeWeightMethods, &s.cascadeTypes, &s.tuningMetricFlags,
        &s.checkBranchesUsed, &s.infoBranchesUsed}) {
    *list = message.getVector<int>();
  }
  return setup;
}

// What a point changes in the codec and channel: Eb/N0 and the per-iteration settings the
// tuning runs adjust between points.
std::vector<char> pointMessage(float ebN0, const MultiThresholdCodec& codec) {
  MessageWriter message;
  message.put(ebN0);
  message.put(codec.iterationCount());
  message.putVector(codec.weights());
  message.putVector(codec.thresholds());
  message.putVector(codec.tuningMetricFlags());
  return message.bytes();
}

void applyPoint(const std::vector<char>& point, MultiThresholdCodec& codec, Channel& channel) {
  MessageReader message(point);
  const auto ebN0 = message.get<float>();
  codec.setIterationCount(message.get<int>());
  codec.weights() = message.getVector<int>();
  codec.thresholds() = message.getVector<int>();
  codec.tuningMetricFlags() = message.getVector<int>();
  configurePoint(ebN0, codec, channel);
}

// A chunk sent to one service thread of another rank and its answer awaited. It cannot be
// interrupted: a chunk is short, and the answer is always taken so that no message is left over.
class MpiChunkRunner : public ChunkRunner {
 public:
  MpiChunkRunner(int rank, int thread, std::vector<char> point)
      : rank_(rank), thread_(thread), point_(std::move(point)) {}

  // The job and the answer share the thread's tag. The answer holds the start and end positions,
  // two int64 counts per block in order, and the statistics. The statistics are added to the
  // caller's, not written over them, and the progress object is not used.
  std::optional<Outcome> run(const BlockPosition& from, std::int64_t first,
                             std::span<BlockCounts> counts, DecoderStatistics& statistics,
                             ChunkProgress&) override {
    MessageWriter job;
    job.put(first);
    job.put(static_cast<std::int64_t>(counts.size()));
    putPosition(job, from);
    job.putBytes(point_);
    send(job, rank_, kChunkTag + thread_);
    MessageReader answer = receive(rank_, kChunkTag + thread_);
    Outcome outcome;
    outcome.start = getPosition(answer);
    outcome.end = getPosition(answer);
    for (BlockCounts& block : counts) {
      block.channelErrors = answer.get<std::int64_t>();
      block.decoderErrors = answer.get<std::int64_t>();
    }
    statistics += getStatistics(answer);
    return outcome;
  }

 private:
  int rank_;
  int thread_;
  std::vector<char> point_;
};

class NoProgress : public ChunkProgress {
 public:
  void reached(const BlockPosition&) override {}
  bool interrupted() const override { return false; }
};

[[noreturn]] void failService(const char* what) {
  std::fprintf(stderr, "thresholdsim-mpi: %s\n", what);
  MPI_Abort(MPI_COMM_WORLD, 3);
  std::exit(3);
}

// One service thread of a rank other than 0: its own codec, channel and engine, set up as rank
// 0's, and chunk after chunk until rank 0 says the run is over.
void serveThread(int thread, const RunParameters& parameters, std::int32_t channelSeed,
                 bool useFastPaths, const CodecSetup& codecSetup, const std::string& codeText) {
  const CodeFileResult read = parseCodeDescription(codeText);
  if (read.status != CodeFileStatus::ok) failService("encoder.txt from rank 0 cannot be read");
  auto codec = std::make_unique<MultiThresholdCodec>(read.description, codecSetup.iterations,
                                                     codecSetup.settings);
  if (!codec->isValid()) failService("encoder.txt from rank 0 gives no usable codec");
  std::unique_ptr<Channel> channel = createConfiguredChannel(parameters, channelSeed);
  const BranchCounts shape = codec->branchCounts();
  BlockSeeker seeker(
      blockDraws(shape.nk, shape.nr, codec->blockLength(), channel->bitsPerSymbol()));
  DecoderStatistics statistics = codec->makeStatistics();
  std::vector<BlockCounts> counts;
  std::vector<char> point;
  std::unique_ptr<BlockEngine> engine;
  NoProgress progress;
  for (;;) {
    MessageReader job = receive(0, kChunkTag + thread);
    const auto first = job.get<std::int64_t>();
    const auto count = job.get<std::int64_t>();
    // A negative count is the stop message that finish sends.
    if (count < 0) return;
    const BlockPosition from = getPosition(job);
    std::vector<char> nextPoint = job.rest();
    // Chunks of one point reuse the engine. The engine is released before applyPoint changes the
    // codec and channel that it was built on.
    if (engine == nullptr || nextPoint != point) {
      engine.reset();
      point = std::move(nextPoint);
      applyPoint(point, *codec, *channel);
      engine = makeBlockEngine(*codec, *channel, 0, useFastPaths);
    }
    counts.resize(static_cast<std::size_t>(count));
    // Cleared for each chunk, because rank 0 adds every answer's statistics to its own.
    statistics.reset();
    const std::optional<ChunkRunner::Outcome> outcome =
        runChunk(*engine, seeker, from, first, counts, statistics, progress);
    MessageWriter answer;
    putPosition(answer, outcome->start);
    putPosition(answer, outcome->end);
    for (const BlockCounts& block : counts) {
      answer.put(block.channelErrors);
      answer.put(block.decoderErrors);
    }
    putStatistics(answer, statistics);
    send(answer, 0, kChunkTag + thread);
  }
}

std::string readWholeFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// Errors return instead of aborting, because runMpiLab sets MPI_ERRORS_RETURN. This turns any
// failed call into one message naming the rank and the call, then ends the whole job.
void checkMpi(int status, const char* call) {
  if (status == MPI_SUCCESS) return;
  char text[MPI_MAX_ERROR_STRING] = {};
  int length = 0;
  MPI_Error_string(status, text, &length);
  int rank = -1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  std::fprintf(stderr, "thresholdsim-mpi: rank %d: %s failed: %s; the run is abandoned\n", rank,
               call, text);
  MPI_Abort(MPI_COMM_WORLD, 3);
  std::exit(3);
}

MpiRunners::MpiRunners(int ranks, int threadsPerRank, std::string encoderPath)
    : ranks_(ranks), threadsPerRank_(threadsPerRank), encoderPath_(std::move(encoderPath)) {}

MpiRunners::~MpiRunners() {
  finish();
}

void MpiRunners::addRunners(const RunContext& context, float ebN0, const MultiThresholdCodec& codec,
                            std::vector<std::unique_ptr<ChunkRunner>>& runners) {
  // The setup goes out only once, at the first point. The leading byte 1 tells serveChunks that a
  // run follows.
  if (!setUp_) {
    MessageWriter setup;
    setup.put(std::uint8_t{1});
    // RunParameters is sent as its raw bytes, so put's static_assert requires it to be trivially
    // copyable.
    setup.put(context.parameters);
    setup.put(context.channelSeed);
    setup.put(static_cast<std::uint8_t>(context.useFastPaths ? 1 : 0));
    putCodecSettings(setup, codec);
    const std::string text = readWholeFile(encoderPath_);
    setup.putBytes(std::vector<char>(text.begin(), text.end()));
    for (int rank = 1; rank < ranks_; ++rank)
      send(setup, rank, kSetupTag);
    setUp_ = true;
  }
  // Every runner of this point gets its own copy of the same point bytes.
  const std::vector<char> point = pointMessage(ebN0, codec);
  for (int rank = 1; rank < ranks_; ++rank) {
    for (int thread = 0; thread < threadsPerRank_; ++thread) {
      runners.push_back(std::make_unique<MpiChunkRunner>(rank, thread, point));
    }
  }
}

// Runs only once, since the destructor calls it as well. Ranks that never got a setup receive a 0
// flag on the setup tag. Each thread of the other ranks receives a count of -1 on its chunk tag.
void MpiRunners::finish() {
  if (finished_) return;
  finished_ = true;
  for (int rank = 1; rank < ranks_; ++rank) {
    if (!setUp_) {
      MessageWriter nothing;
      nothing.put(std::uint8_t{0});
      send(nothing, rank, kSetupTag);
      continue;
    }
    for (int thread = 0; thread < threadsPerRank_; ++thread) {
      MessageWriter stop;
      stop.put(std::int64_t{0});
      stop.put(std::int64_t{-1});
      send(stop, rank, kChunkTag + thread);
    }
  }
}

void serveChunks(int threads) {
  MessageReader setup = receive(0, kSetupTag);
  // A flag of 0 means rank 0 ended before any point, so there is nothing to serve.
  if (setup.get<std::uint8_t>() == 0) return;
  // The reads follow the order that addRunners writes in.
  const auto parameters = setup.get<RunParameters>();
  const auto channelSeed = setup.get<std::int32_t>();
  const bool useFastPaths = setup.get<std::uint8_t>() != 0;
  const CodecSetup codecSetup = getCodecSettings(setup);
  const std::vector<char> text = setup.rest();
  const std::string codeText(text.begin(), text.end());
  std::vector<std::thread> pool;
  for (int thread = 0; thread < threads; ++thread) {
    // The setup is passed by reference; it outlives the threads because they are joined before
    // this function returns.
    pool.emplace_back(serveThread, thread, std::cref(parameters), channelSeed, useFastPaths,
                      std::cref(codecSetup), std::cref(codeText));
  }
  for (std::thread& thread : pool)
    thread.join();
}

int runMpiLab(int argc, char** argv) {
  int provided = 0;
  // Several service threads and runners call MPI at the same time, which needs
  // MPI_THREAD_MULTIPLE.
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided) != MPI_SUCCESS) {
    std::fprintf(stderr, "thresholdsim-mpi: MPI could not start\n");
    return 3;
  }
  checkMpi(MPI_Comm_set_errhandler(MPI_COMM_WORLD, MPI_ERRORS_RETURN), "MPI_Comm_set_errhandler");
  int rank = 0;
  int ranks = 1;
  checkMpi(MPI_Comm_rank(MPI_COMM_WORLD, &rank), "MPI_Comm_rank");
  checkMpi(MPI_Comm_size(MPI_COMM_WORLD, &ranks), "MPI_Comm_size");
  // Every rank takes the same path here, so all of them finalize and return 3 together.
  if (provided < MPI_THREAD_MULTIPLE) {
    if (rank == 0) {
      std::fprintf(stderr, "thresholdsim-mpi: this MPI library cannot serve several threads\n");
    }
    MPI_Finalize();
    return 3;
  }
  // Rank 0 runs the front end; the others serve until it says the run is over (at once when it
  // ends before any point, for help, a bad option or a run that cannot start).
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  // Every rank parses the same command line, so the thread count served below matches the
  // threadsPerRank that rank 0 uses.
  const LabParse parse = parseLabOptions(arguments);
  int status = 0;
  if (rank == 0) {
    MpiRunners remote(ranks, parse.options.jobs,
                      runFilePath(parse.options.directory, "encoder.txt"));
    status = runLab(parse, "thresholdsim-mpi", &remote);
    // Releases the other ranks before this rank reaches MPI_Finalize; the destructor's later call
    // then does nothing.
    remote.finish();
  } else {
    serveChunks(parse.options.jobs);
  }
  checkMpi(MPI_Finalize(), "MPI_Finalize");
  return status;
}

}  // namespace tsim
