// The program loader: copies the loadable sections of an object file into
// simulated memory through a writer that the caller supplies.
#ifndef SIM_COMMON_SIM_LOAD_H
#define SIM_COMMON_SIM_LOAD_H

#include "callback.h"
#include "remote-sim.h"

namespace armsim {

// The writer the loader hands each piece of a section to; sim_write fits.
using sim_load_writer = int (*)(SIM_DESC sd, SIM_ADDR address, const unsigned char *buffer, int size);

// Loads prog (opened and recognised here when prog_obx is null) and answers
// its descriptor, or null after printing why through callback.  verbose_p
// reports each section and the transfer rate; lma_p loads at load addresses
// instead of virtual ones.  The host file is closed; the descriptor stays.
obxlib::obx *sim_load_file(SIM_DESC sd, const char *myname, host_callback *callback, const char *prog,
                           obxlib::obx *prog_obx, int verbose_p, int lma_p, sim_load_writer do_write);

} // namespace armsim

#endif
