#!/usr/bin/env python3
"""Times the compile of culprix's C++ core under different build settings, without cargo.

    python3 bench/cxx_build.py                          # the default set of configurations
    python3 bench/cxx_build.py --runs 5 --jobs 2 \\
        --config 'tus=14 std=c++20 opt=-O1' --config 'tus=2 std=c++17 opt=-O0'

It compiles what derive/build.rs compiles (derive/src/**/*.cpp and derive/syntax/*.cpp without
lex.cpp), with the build script's fixed flags, as `tus` translation units run `--jobs` at a time
(cargo hands the build script its -j as NUM_JOBS). tus=all is one unit per source file; a smaller
number is a unity build: generated units that #include the sources, spread over the units by
size (build_cpp.rs compiles two, split by hand in sources.rs). Sources that define the same internal name cannot share
a unit; the script tries other spreads until every unit compiles, and reports the clash when
none does. Configurations run alternately, run by run. Prints wall time (with `--jobs` compilers
at a time) and CPU time, medians with min-max, and the ratio to the first configuration.
"""

import argparse
import os
import random
import re
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))
FIXED = ["-fPIC", "-fvisibility=hidden", "-DNDEBUG", "-w", "-pipe", "-fno-asynchronous-unwind-tables"]

DEFAULT_CONFIGS = [
    "tus=all std=c++20 opt=-O1",
    "tus=all std=c++17 opt=-O1",
    "tus=2 std=c++20 opt=-O1",
    "tus=2 std=c++17 opt=-O1",
    "tus=2 std=c++17 opt=-O0",
    "tus=1 std=c++17 opt=-O0",
    "tus=2 std=c++17 opt=-O2",
]


def sources(repo):
    derive = os.path.join(repo, "derive")
    out = []
    for d in ("src", "src/expand", "src/read", "syntax"):
        for name in sorted(os.listdir(os.path.join(derive, d))):
            if name.endswith(".cpp") and name != "lex.cpp":
                out.append(os.path.join(derive, d, name))
    return out


def parse_config(text):
    cfg = {"tus": "all", "std": "c++20", "opt": "-O1", "extra": ""}
    for part in text.split():
        key, _, value = part.partition("=")
        if key not in cfg:
            sys.exit(f"unknown key {key!r} in {text!r} (tus, std, opt, extra)")
        cfg[key] = value
    cfg["extra"] = cfg["extra"].replace(",", " ")
    return cfg


def spread(files, n, rng):
    """Files into n groups of about equal size (largest first, each to the lightest group)."""
    order = sorted(files, key=lambda f: -os.path.getsize(f))
    if rng is not None:
        # Shuffle among files of similar size, keeping the balance roughly intact.
        order = sorted(order, key=lambda f: -os.path.getsize(f) * rng.uniform(0.6, 1.4))
    groups = [[] for _ in range(n)]
    sizes = [0] * n
    for f in order:
        i = sizes.index(min(sizes))
        groups[i].append(f)
        sizes[i] += os.path.getsize(f)
    return [g for g in groups if g]


def write_units(groups, folder):
    units = []
    for i, group in enumerate(groups):
        path = os.path.join(folder, f"unit{i}.cpp")
        with open(path, "w") as f:
            for src in group:
                f.write(f'#include "{src}"\n')
        units.append(path)
    return units


def units_for(cfg, files, cxx, folder, cache):
    if cfg["tus"] == "all":
        return files
    n = int(cfg["tus"])
    if (n, cfg["std"]) in cache:
        return cache[(n, cfg["std"])]
    rng = None
    last_error = ""
    for attempt in range(40):
        groups = spread(files, n, rng)
        sub = os.path.join(folder, f"tus{n}-{cfg['std']}")
        os.makedirs(sub, exist_ok=True)
        units = write_units(groups, sub)
        ok = True
        for u in units:
            p = subprocess.run([cxx, f"-std={cfg['std']}", "-fsyntax-only", *FIXED, u],
                               capture_output=True, text=True)
            if p.returncode != 0:
                ok = False
                last_error = "\n".join(l for l in p.stderr.splitlines() if "error" in l)[:2000]
                break
        if ok:
            cache[(n, cfg["std"])] = units
            names = [[os.path.relpath(s, os.path.dirname(os.path.dirname(s))) for s in g] for g in groups]
            print(f"  {n} unit(s): " + " | ".join(" ".join(g) for g in names), file=sys.stderr)
            return units
        rng = random.Random(attempt)
    sys.exit(f"no spread over {n} units compiles; last clash:\n{last_error}")


def compile_all(cfg, units, cxx, jobs, outdir):
    """Compiles the units `jobs` at a time; returns (wall, cpu)."""
    flags = [f"-std={cfg['std']}", cfg["opt"], *FIXED, *cfg["extra"].split()]
    pending = list(units)
    running = []
    cpu = 0.0
    start = time.perf_counter()
    while pending or running:
        while pending and len(running) < jobs:
            src = pending.pop(0)
            obj = os.path.join(outdir, os.path.basename(src) + ".o")
            running.append(subprocess.Popen([cxx, *flags, "-c", src, "-o", obj], stdin=subprocess.DEVNULL))
        pid, status, usage = os.wait4(-1, 0)
        for p in running:
            if p.pid == pid:
                running.remove(p)
                if os.waitstatus_to_exitcode(status) != 0:
                    sys.exit(f"compile failed: {' '.join(p.args)}")
                cpu += usage.ru_utime + usage.ru_stime
                break
    return time.perf_counter() - start, cpu


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--repo", default=os.path.dirname(BENCH))
    p.add_argument("--cxx", default=os.environ.get("CXX", "c++"))
    p.add_argument("--jobs", type=int, default=2)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--config", action="append", help="e.g. 'tus=2 std=c++17 opt=-O0 extra=-fno-rtti'")
    args = p.parse_args()
    configs = [parse_config(c) for c in (args.config or DEFAULT_CONFIGS)]
    labels = [" ".join(f"{k}={v}" for k, v in c.items() if v) for c in configs]
    files = sources(os.path.abspath(args.repo))
    folder = tempfile.mkdtemp(prefix="culprix-cxx-")
    cache = {}
    units = [units_for(c, files, args.cxx, folder, cache) for c in configs]
    results = [[] for _ in configs]
    for r in range(-1, args.runs):  # run -1 warms the caches and is dropped
        order = list(range(len(configs)))
        if r % 2:
            order.reverse()
        for i in order:
            wall, cpu = compile_all(configs[i], units[i], args.cxx, args.jobs, folder)
            if r >= 0:
                results[i].append((wall, cpu))
        print(f"  run {r + 2}/{args.runs + 1}", file=sys.stderr, flush=True)
    print(f"C++ core compile with {args.cxx}, {len(files)} sources, {args.jobs} jobs, {args.runs} runs")
    base = None
    for label, res in zip(labels, results):
        walls = [w for w, _ in res]
        cpus = [c for _, c in res]
        mw, mc = statistics.median(walls), statistics.median(cpus)
        base = base or mw
        print(f"  {label:44} wall {mw:6.2f} s [{min(walls):.2f}-{max(walls):.2f}]"
              f"  cpu {mc:6.2f} s [{min(cpus):.2f}-{max(cpus):.2f}]  x{mw / base:.2f}")


if __name__ == "__main__":
    main()
