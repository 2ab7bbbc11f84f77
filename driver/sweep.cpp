#include "driver/sweep.h"

#include "driver/point_simulation.h"
#include "platform/windows1251.h"

namespace tsim {

void runSweep(RunContext& context, TextOut& report, float low, float high, float step,
              MultiThresholdCodec& codec, Channel& channel) {
  if (low > high) return;
  static const std::string ratioLine = toWindows1251("Ratio signal/noise in the channel: %6.2f дБ");
  float x = low;
  for (;;) {
    const float decoderBer = static_cast<float>(simulatePoint(context, report, x, codec, channel));
    const PointResult& point = context.point;
    report.write("\n---------------------------------------------------------------\n");
    report.printf(ratioLine.c_str(), static_cast<double>(x));
    report.printf("\n\nNumber of transmitted blocks = %lld\n",
                  static_cast<long long>(point.transmittedBlocks));
    report.printf("Number of transmitted information bits = %lld\n",
                  static_cast<long long>(point.transmittedBits));
    codec.printResults(report);
    context.console.printf("EbN0 is %6.2f     Channel BER is %6.2e   Decoder BER is %6.2e\n",
                           static_cast<double>(x), point.channelBer,
                           static_cast<double>(decoderBer));
    report.printf(
        "\nError probability in the communication channel: %6.2e   \nError probability at the "
        "output of the decoder: %6.2e\n",
        point.channelBer, static_cast<double>(decoderBer));
    report.flush();

    const double next = static_cast<double>(x) + static_cast<double>(step);
    if (!(next <= static_cast<double>(high))) return;
    const float advanced = static_cast<float>(next);
    if (!(advanced > x)) {
      // A step below the float resolution at x would repeat this point for ever.
      context.console.printf("EbN0_step %g is too small to advance from %.6g dB; the sweep stops\n",
                             static_cast<double>(step), static_cast<double>(x));
      return;
    }
    x = advanced;
  }
}

}  // namespace tsim
