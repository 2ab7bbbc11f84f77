/*
 * Builds a run's channel: modulation type 1 gives QAM and any other value PSK, then bits per
 * symbol, soft decisions when MQ exceeds 2, the seed and EsN0 are set before configure(0).
 */
#include "driver/channel_setup.h"

#include "channel/psk_channel.h"
#include "channel/qam_channel.h"

namespace tsim {

std::unique_ptr<Channel> createChannel(int modulationType) {
  if (modulationType == 1) return std::make_unique<QamChannel>();
  return std::make_unique<PskChannel>();
}

std::unique_ptr<Channel> createConfiguredChannel(const RunParameters& parameters,
                                                 std::int32_t seed) {
  std::unique_ptr<Channel> channel = createChannel(parameters.modulationType);
  channel->setBitsPerSymbol(parameters.bps);
  channel->setSoftDecisions(parameters.MQ > 2 ? 1 : 0);
  channel->setSeed(seed);
  channel->setEsN0(parameters.EbN0_low);
  channel->configure(0);
  return channel;
}

}  // namespace tsim
