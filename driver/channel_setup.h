#pragma once

#include <cstdint>
#include <memory>

#include "channel/channel.h"
#include "driver/run_parameters.h"

namespace tsim {

// The channel of a run: a QAM channel when modulationType is 1, a PSK channel otherwise.
std::unique_ptr<Channel> createChannel(int modulationType);

// A channel set up as a run sets it up: bits per symbol, soft values when MQ > 2, the noise seed
// and EbN0_low as Es/N0, then configured.
std::unique_ptr<Channel> createConfiguredChannel(const RunParameters& parameters,
                                                 std::int32_t seed);

}  // namespace tsim
