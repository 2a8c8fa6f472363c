// Short-option parsing with permutation of the argument vector, on an engine
// that also carries long options.  The state is process-global.
#pragma once

namespace kest {

extern char *optarg;
extern int optind;
extern int opterr;
extern int optopt;

inline constexpr int no_argument = 0;
inline constexpr int required_argument = 1;
inline constexpr int optional_argument = 2;

// One long option; a table of them ends with a record whose name is null.
struct option {
  const char *name;
  int has_arg;
  int *flag;
  int val;
};

int getopt(int argc, char **argv, const char *optstring);
int _getopt_internal(int argc, char **argv, const char *optstring,
                     const option *longopts, int *longind, int long_only);

} // namespace kest
