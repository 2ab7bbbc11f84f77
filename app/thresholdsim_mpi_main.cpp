#include "mpi/mpi_runners.h"
#include "platform/text_out.h"

// The research front end over an MPI job: `mpirun -np P thresholdsim-mpi [lab options]` gives the
// results of `thresholdsim-lab [lab options]`, each point shared among the P processes.
int main(int argc, char** argv) {
  tsim::reportFileSizeLimitAsWriteError();
  return tsim::runMpiLab(argc, argv);
}
