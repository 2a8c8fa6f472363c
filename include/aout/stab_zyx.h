// Stabs: the layout of one 12-byte entry and the stab types the line lookup
// reads.
#ifndef AOUT_STAB_ZYX_H
#define AOUT_STAB_ZYX_H

namespace obxlib {

enum stab_type : unsigned {
  N_UNDF = 0x00,
  N_FUN = 0x24,
  N_SLINE = 0x44,
  N_DSLINE = 0x46,
  N_BSLINE = 0x48,
  N_SO = 0x64,
  N_SOL = 0x84,
};

inline constexpr unsigned STABSIZE = 12;
inline constexpr unsigned STRDXOFF = 0;
inline constexpr unsigned TYPEOFF = 4;
inline constexpr unsigned OTHEROFF = 5;
inline constexpr unsigned DESCOFF = 6;
inline constexpr unsigned VALOFF = 8;

}  // namespace obxlib

#endif
