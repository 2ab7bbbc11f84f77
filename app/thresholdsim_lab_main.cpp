#include <string>
#include <vector>

#include "driver/lab_options.h"
#include "platform/text_out.h"

// The research front end: the same run as thresholdsim, with every fixed setting taken from the
// command line. Bad options are rejected before anything is written.
int main(int argc, char** argv) {
  tsim::reportFileSizeLimitAsWriteError();
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  return tsim::runLab(tsim::parseLabOptions(arguments), "thresholdsim-lab");
}
