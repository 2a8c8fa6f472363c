# Writes the contents of a ".zyx_debuglink" section for a debugging file:
# its base name, NUL padding to a multiple of 4 (at least one NUL), then
# the CRC-32 of the whole file in the given byte order.
import os
import sys
import zlib

debug_file, order, out = sys.argv[1], sys.argv[2], sys.argv[3]
name = os.path.basename(debug_file).encode()
padded = name + b"\0" * (4 - len(name) % 4)
with open(debug_file, "rb") as f:
    crc = zlib.crc32(f.read()) & 0xFFFFFFFF
with open(out, "wb") as f:
    f.write(padded + crc.to_bytes(4, "little" if order == "le" else "big"))
