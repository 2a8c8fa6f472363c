#!/usr/bin/env python3
"""Draws the demangler's corpus: 20,000 '_Z' names, with their version
suffixes, from the defined dynamic symbols of three big C++ libraries, with a
fixed seed so that a redraw gives the same file.  Writes corpus.txt.gz."""
import gzip
import random
import subprocess
import sys
from pathlib import Path

LIBRARIES = [
    "/usr/lib/x86_64-linux-gnu/libLLVM.so.19.1",
    "/usr/lib/x86_64-linux-gnu/libclang-cpp.so.19.1",
    "/usr/lib/x86_64-linux-gnu/libstdc++.so.6",
]
COUNT = 20000
SEED = 27


def names(library):
    out = subprocess.run(["llvm-nm-19", "-D", "--defined-only", "-j", library],
                         check=True, capture_output=True, text=True).stdout
    return [line for line in out.splitlines() if line.startswith("_Z")]


def main():
    pool = sorted({name for library in LIBRARIES for name in names(library)})
    drawn = random.Random(SEED).sample(pool, COUNT)
    target = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).with_name("corpus.txt.gz"))
    with gzip.GzipFile(target, "wb", mtime=0) as f:
        f.write(("\n".join(drawn) + "\n").encode())


if __name__ == "__main__":
    main()
