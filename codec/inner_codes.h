#pragma once

namespace tsim {

// How the inner codes shape the block: the block is lengthened to whole groups of q =
// cascadeLength positions, and the code rate is multiplied by the inner code's rate.
struct InnerCodeLayout {
  int blockLength = 0;
  float cascadeRate = 1.0f;  // single precision, as the rate enters Es/N0
  int hammingOrder = 0;      // m of the extended Hamming code; 0 without it
};

// blockLength is L of the convolutional code. With the extended Hamming code (needs q in
// 8..2047) L grows to the next multiple of q strictly above it (96 with q = 16 gives 112), and the
// rate is k/n of the code of length n = 2^floor(log2 q). With the single-parity code (needs
// q >= 2), applied after that, every group carries q - 1 positions of the length so far plus one
// parity position: L = q x ceil(L / (q - 1)) (100 with q = 8 gives 120), rate (q - 1)/q. When
// both occur the Hamming rate is the one kept.
InnerCodeLayout innerCodeLayout(int blockLength, int cascadeLength, bool usesParity,
                                bool usesHamming);

}  // namespace tsim
