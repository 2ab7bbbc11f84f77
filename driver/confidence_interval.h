#pragma once

#include <cstdint>

namespace tsim {

// A two-sided confidence interval for a rate, both ends in [0, 1].
struct Interval {
  double lower = 0.0;
  double upper = 0.0;
};

// I_x(a, b), the regularised incomplete beta function, for a, b > 0 and x in [0, 1]: the
// continued fraction of the incomplete beta (modified Lentz), evaluated in extended precision on
// the side of x where it converges fast (x < (a + 1) / (a + b + 2)), the other side by symmetry
// I_x(a, b) = 1 - I_{1-x}(b, a). Accurate to about 1e-15 relative to the larger of the result and
// its complement.
long double regularizedIncompleteBeta(long double a, long double b, long double x);

// The x in [0, 1] with I_x(a, b) = p (I_x rises with x), to a relative 1e-18 or until the bracket
// can no longer shrink in extended precision.
long double inverseRegularizedIncompleteBeta(long double a, long double b, long double p);

// The quantile of Student's t distribution with `degrees` (> 0) degrees of freedom at
// `probability` in (0, 1), from P(T <= t) = 1 - I_{d/(d+t^2)}(d/2, 1/2) / 2 for t >= 0.
long double studentQuantile(long double probability, long double degrees);

// The exact (Clopper-Pearson) interval at confidence `level` (in (0, 1)) for the probability of an
// event seen `events` times in `trials` independent trials: the lower end is the beta quantile
// B(alpha/2; k, n - k + 1) (0 when k = 0), the upper end B(1 - alpha/2; k + 1, n - k) (1 when
// k = n), alpha = 1 - level. Its coverage is at least `level` for every true probability. With
// no trial at all the interval is [0, 1].
Interval clopperPearson(std::int64_t events, std::int64_t trials, double level);

// The running sums of one point that the bit error rate interval needs: the per-block decoder
// error counts e_b enter only through their count, sum and sum of squares, so nothing is kept per
// block. All counts are exact integers; the sum of squares is at most (sum e_b) x m, far below
// 2^63 for any point of 2^31 information bits.
struct BlockErrorSums {
  std::int64_t blocks = 0;           // n: blocks simulated
  std::int64_t erroneousBlocks = 0;  // K: blocks with e_b > 0
  std::int64_t errors = 0;           // sum of e_b
  std::int64_t errorSquares = 0;     // sum of e_b^2

  void addBlock(std::int64_t blockErrors) {
    ++blocks;
    erroneousBlocks += blockErrors > 0 ? 1 : 0;
    errors += blockErrors;
    errorSquares += blockErrors * blockErrors;
  }
  bool operator==(const BlockErrorSums&) const = default;
};

// An interval at confidence `level` for the decoder bit error rate p = E[e_b] / m, m = bits per
// block, that holds when errors come in bursts inside a block. Blocks are independent (every
// block draws fresh bits and fresh noise), bits within a block are not, so the interval is built
// on the per-block counts e_b of the n blocks, K of them non-zero:
//  - K >= 2: the mean of the counts, mean(e) = sum e_b / n, has the relative variance
//    V = s^2 / (n mean(e)^2), s^2 the sample variance of the e_b, which carries the burst sizes.
//    The interval is taken on the log scale, mean(e) exp(+-t sqrt(V)) / m: the mean of counts
//    that are mostly 0 is skewed to the right, and the log scale follows that skew where the
//    symmetric interval falls short above. t is Student's quantile at 1 - alpha/2 with K - 1
//    degrees of freedom, not n - 1: the zero counts carry almost nothing about the spread, so the
//    effective sample is the K erroneous blocks. On bursty synthetic points this covers at about
//    the nominal level from some 30 erroneous blocks on and more than that below.
//  - K = 1 (or counts without spread, all blocks erroneous alike): the bounds below alone.
//  - K = 0: [0, qU], as no block holds more than m errors and nothing seen tells how large bursts
//    are.
// [qL, qU] is the exact block error interval; the ends are always clipped to qL / m <= p <= qU,
// which hold whenever it holds (an erroneous block has at least one and at most m errors).
// With no block at all the interval is [0, 1].
Interval bitErrorRateInterval(const BlockErrorSums& sums, std::int64_t bitsPerBlock, double level);

// The interval that treats every bit as an independent trial: Clopper-Pearson on
// (errors, n m). Too narrow when errors come in bursts; kept for comparison.
Interval naiveBitErrorRateInterval(const BlockErrorSums& sums, std::int64_t bitsPerBlock,
                                   double level);

// Half the width of the interval relative to the estimate: (upper - lower) / 2 / rate; infinite
// when the rate is 0.
double relativeHalfWidth(const Interval& interval, double rate);

}  // namespace tsim
