#pragma once

#include <string>
#include <vector>

#include "driver/chunk_runner.h"

namespace tsim {

// Sharing every point of a run among the processes of an MPI job, with the results of a single
// process: rank 0 runs the program (reads the input files, writes every output) and the other
// ranks simulate chunks of each split point for it, each on `jobs` threads.
//
// Rank 0 sends each other rank the run's set-up once (the settings, the noise seed, the codec's
// settings and the text of encoder.txt), so every rank builds the same codec and channel; then each
// chunk is a message to one thread of one rank (where it starts from, its blocks, the point's Eb/N0
// and the codec's per-iteration settings) answered by the chunk's start and end positions, block
// counts and decoder statistics. At the end rank 0 tells every rank to stop.
//
// Every MPI call is checked (the world communicator returns errors instead of aborting): a
// failure ends the whole job with a message on the error stream and a non-zero status, as does
// the death of any rank (mpirun ends the job then), never a silent partial result.

// Ends the job when `status` is not MPI_SUCCESS, naming the call.
void checkMpi(int status, const char* call);

// Rank 0's side: the service threads of the other ranks as runners of every split point.
class MpiRunners : public RemoteRunners {
 public:
  // `ranks`: processes in the job; `threadsPerRank`: service threads on each other rank;
  // `encoderPath`: the encoder.txt whose text goes to the other ranks.
  MpiRunners(int ranks, int threadsPerRank, std::string encoderPath);
  ~MpiRunners() override;
  MpiRunners(const MpiRunners&) = delete;
  MpiRunners& operator=(const MpiRunners&) = delete;

  int count() const override { return (ranks_ - 1) * threadsPerRank_; }
  void addRunners(const RunContext& context, float ebN0, const MultiThresholdCodec& codec,
                  std::vector<std::unique_ptr<ChunkRunner>>& runners) override;

  // Tells every other rank that the run is over; their services end. Called by the destructor
  // if not before.
  void finish();

 private:
  int ranks_;
  int threadsPerRank_;
  std::string encoderPath_;
  bool setUp_ = false;
  bool finished_ = false;
};

// Another rank's side: waits for the run's set-up from rank 0 and serves chunks on `threads`
// threads until rank 0 finishes.
void serveChunks(int threads);

// The whole program of one rank of `thresholdsim-mpi [lab options]`: the lab front end on rank 0,
// the chunk service on the others. Returns the process's exit status.
int runMpiLab(int argc, char** argv);

}  // namespace tsim
