#!/usr/bin/env python3
"""Sets two builds' interpreter benchmark against each other.

    bench/compare.py OLD_BUILD NEW_BUILD [ROUNDS]

runs OLD_BUILD/bench/bench_core and NEW_BUILD/bench/bench_core alternately,
ROUNDS times (default 5), and prints each set's median rate in both builds and
the ratio new/old of the medians.  It fails when any program's instruction
count, cycle counts or R0 differ between the builds.  It then times `run` on
the bundled example (process start to exit) and reports its peak memory.
Both builds should be Release builds by the same compiler; bench/build-base.sh
makes OLD_BUILD from an older commit with today's benchmark.
"""
import os
import resource
import statistics
import subprocess
import sys
import time


def bench(build):
    out = subprocess.run([build + "/bench/bench_core"], check=True, capture_output=True,
                         text=True).stdout
    counts, rates = {}, {}
    for line in out.splitlines():
        fields = line.split()
        if not line.startswith("  ") or len(fields) < 4:
            continue
        if fields[1] == "total":
            rates[fields[0]] = float(fields[-1])
        else:
            counts[(fields[0], fields[1])] = fields[2:8]
    return counts, rates


def startup(build, runs=50):
    command = [build + "/sim/arm/run", build + "/armprogs/hello.elf"]
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    # A child's peak counts the forked interpreter it began as, so the peak
    # of the run itself is taken by GNU time, whose fork is small; without it
    # the children's peak is an upper bound.
    if os.access("/usr/bin/time", os.X_OK):
        measured = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.PIPE, text=True)
        peak_kib = int(measured.stderr.split()[-1])
    else:
        peak_kib = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return best * 1000, peak_kib


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--startup":
        print(*startup(sys.argv[2]))
        return
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    old, new = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rates = {old: {}, new: {}}
    counts = {}
    for _ in range(rounds):
        for build in (old, new):
            c, r = bench(build)
            counts[build] = c
            for name, rate in r.items():
                rates[build].setdefault(name, []).append(rate)
    status = 0
    for key in sorted(set(counts[old]) | set(counts[new])):
        if counts[old].get(key) != counts[new].get(key):
            print(f"counts differ for {key[0]} {key[1]}: {counts[old].get(key)} "
                  f"against {counts[new].get(key)}")
            status = 1
    print(f"{'set':8} {'old MIPS':>9} {'new MIPS':>9} {'new/old':>8}   (medians of {rounds})")
    for name in rates[new]:
        o = statistics.median(rates[old].get(name, [0.0]))
        n = statistics.median(rates[new][name])
        print(f"{name:8} {o:9.1f} {n:9.1f} {n / o if o else 0:8.2f}")
    # Peak memory is the largest of a process's children, so each build's
    # start-up is measured from a fresh process.
    for build in (old, new):
        ms, kib = subprocess.run([sys.executable, __file__, "--startup", build], check=True,
                                 capture_output=True, text=True).stdout.split()
        print(f"start-up {build}: {float(ms):.2f} ms, peak {int(kib) / 1024:.1f} MiB")
    sys.exit(status)


if __name__ == "__main__":
    main()
