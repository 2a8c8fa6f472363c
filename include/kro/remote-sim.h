// The simulator interface: how a host program (the command line, or a
// debugger front end) opens, loads, runs, stops and inspects the simulator.
#ifndef KRO_REMOTE_SIM_H
#define KRO_REMOTE_SIM_H

#include "callback.h"

#include <cstdint>

namespace obxlib {
struct obx;
}

namespace armsim {

// The simulator handle; this simulator hands out 1, and 0 is a failed open.
using SIM_DESC = int;
using SIM_ADDR = std::uint32_t;

enum SIM_RC { SIM_RC_FAIL = 0, SIM_RC_OK = 1 };

enum SIM_OPEN_KIND { SIM_OPEN_STANDALONE = 0, SIM_OPEN_DEBUG = 1 };

enum sim_stop {
  sim_running = 0,
  sim_polling = 1,
  sim_exited = 2,
  sim_stopped = 3,
  sim_signalled = 4
};

SIM_DESC sim_open(SIM_OPEN_KIND kind, host_callback *callback, obxlib::obx *descriptor,
                  char **argv);
void sim_close(SIM_DESC sd, int quitting);
SIM_RC sim_load(SIM_DESC sd, const char *prog, obxlib::obx *descriptor, int from_tty);
SIM_RC sim_create_inferior(SIM_DESC sd, obxlib::obx *descriptor, char **argv, char **env);
int sim_read(SIM_DESC sd, SIM_ADDR addr, unsigned char *buffer, int size);
int sim_write(SIM_DESC sd, SIM_ADDR addr, const unsigned char *buffer, int size);
int sim_fetch_register(SIM_DESC sd, int regno, unsigned char *memory, int length);
int sim_store_register(SIM_DESC sd, int regno, const unsigned char *memory, int length);
void sim_info(SIM_DESC sd, int verbose);
void sim_resume(SIM_DESC sd, int step, int siggnal);
int sim_stop(SIM_DESC sd);
void sim_stop_reason(SIM_DESC sd, enum sim_stop *reason, int *sigrc);
int sim_trace(SIM_DESC sd);
void sim_do_command(SIM_DESC sd, const char *cmd);
void sim_set_callbacks(host_callback *callback);
void sim_size(int size);
void sim_set_verbose(int verbose);

// The target option "--swi-support" of the command line.
int sim_target_parse_command_line(int argc, char **argv);
void sim_target_display_usage();

} // namespace armsim

#endif
