#pragma once

namespace tsim {

// Why a point ended.
enum class StopReason {
  volume,       // the information bit volume was reached
  errorBlocks,  // minBlockErr erroneous blocks were seen
  precision,    // the decoder bit error interval became narrow enough
  time,         // the point's time limit passed
};

// The reason's name in results files: "volume", "error_blocks", "precision", "time".
const char* stopReasonName(StopReason reason);

}  // namespace tsim
