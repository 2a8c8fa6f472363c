// The BSD archive symbol map: the member names that announce it and the
// sizes of its words.  The map's data is a byte count of the entry table,
// entries of a name offset and a member-header offset, the size of the
// string table and the NUL-terminated names, all in the header byte order.
#ifndef AOUT_RANLIB_H
#define AOUT_RANLIB_H

namespace obxlib {

// The first 16 bytes of the name field of a BSD map member.
inline constexpr char RANLIBMAG[] = "__.SYMDEF       ";
inline constexpr char RANLIBMAG_SYSV[] = "__.SYMDEF/      ";

inline constexpr unsigned BSD_SYMDEF_COUNT_SIZE = 4;
inline constexpr unsigned BSD_SYMDEF_OFFSET_SIZE = 4;
inline constexpr unsigned BSD_SYMDEF_SIZE = 8;
inline constexpr unsigned BSD_STRING_COUNT_SIZE = 4;

// The variant map that begins with a 16-bit entry count.
inline constexpr unsigned F2_SYMDEF_COUNT_SIZE = 2;

}  // namespace obxlib

#endif
