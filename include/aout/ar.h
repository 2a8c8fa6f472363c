// On-disk layout of a Unix archive: the magic strings and the 60-byte member
// header, every field text padded with blanks.
#ifndef AOUT_AR_H
#define AOUT_AR_H

namespace obxlib {

// The archive's first eight bytes; the second form is accepted on input.
inline constexpr char ARMAG[] = "!<arch>\n";
inline constexpr char ARMAGB[] = "!<bout>\n";
inline constexpr int SARMAG = 8;

// The two bytes that end every member header.
inline constexpr char ARFMAG[] = "`\n";

struct ar_hdr {
  char ar_name[16];  // member name
  char ar_date[12];  // modification time, decimal
  char ar_uid[6];    // user id, decimal
  char ar_gid[6];    // group id, decimal
  char ar_mode[8];   // file mode, octal
  char ar_size[10];  // data size in bytes, decimal
  char ar_fmag[2];   // ARFMAG
};
static_assert(sizeof(ar_hdr) == 60);

}  // namespace obxlib

#endif
