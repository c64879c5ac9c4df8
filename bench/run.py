#!/usr/bin/env python3
"""culprix's build and expansion benchmarks (see bench/README.md).

    python3 bench/run.py                      # everything, default run counts
    python3 bench/run.py --only cold,expand   # a subset: check cold cold-release expand linear core
    python3 bench/run.py --repo /path/to/copy # measure another checkout (the floor stays this one's)

Every figure is a median with its min-max over the runs; the two sides of a comparison run
alternately (A B, B A, A B, ...) so that drift of the machine touches both alike. Generated
crates and target folders live in --work (default: $TMPDIR/culprix-bench), never in the repo.
Nothing is fetched: cargo runs with --offline, and culprix is built from the checkout by path.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH = os.path.dirname(os.path.abspath(__file__))

# ---------------------------------------------------------------------------------------------
# The generated user crates.

DERIVES = {
    # name: (dependency line, path of the derive in `use`)
    "culprix": ('culprix = {{ path = "{repo}/culprix" }}', "culprix::Error"),
    # The checkout given by --base, measured side by side with --repo's ("before").
    "base": ('culprix = {{ path = "{base}/culprix" }}', "culprix::Error"),
    "floor": ('bench-floor = {{ path = "{bench}/floor" }}', "bench_floor::Error"),
    "visit": ('bench-floor = {{ path = "{bench}/floor", features = ["visit"] }}', "bench_floor::Error"),
    # culprix's output written out by hand: the items without the derive and its attributes,
    # followed by what culprix-expand prints for them (the code refers to culprix's runtime).
    "hand": ('culprix = {{ path = "{repo}/culprix" }}', None),
    # The items alone, with no Error implementation at all.
    "bare": ("", None),
    # The floor emitting culprix's output (as culprix-expand prints it) for each item: what
    # delivering that output through a proc macro costs a derive that does no work of its own.
    "replay": ('bench-floor = {{ path = "{bench}/floor", features = ["replay"] }}\n'
               'culprix = {{ path = "{repo}/culprix" }}', "bench_floor::Error"),
}

# The sides whose source is the items without the derive (see plain_source).
PLAIN = ("hand", "bare")


def error_enum(i):
    # Four variants: a message with two field placeholders, a #[source] field, a #[from] field
    # and a unit variant.
    return f"""
#[derive(Debug, Error)]
pub enum Error{i} {{
    #[error("bad {{name}} at {{line}}")]
    Parse {{ name: String, line: u32 }},
    #[error("cannot read the input")]
    Read(#[source] std::io::Error),
    #[error("not a number")]
    Number(#[from] std::num::ParseIntError),
    #[error("nothing to do")]
    Empty,
}}
"""


def placeholder_struct(n):
    # One struct of n fields, each named by a placeholder of the message.
    message = " ".join(f"{{f{k}}}" for k in range(n))
    out = [f'\n#[derive(Debug, Error)]\n#[error("{message}")]\npub struct Placeholders {{\n']
    out.extend(f"    pub f{k}: u32,\n" for k in range(n))
    out.append("}\n")
    return "".join(out)


def generic_struct(n):
    # One struct of n type parameters, a field of each; the message names the first and the last
    # field, so the derive infers a Display bound for two of them.
    params = ", ".join(f"T{k}" for k in range(n))
    out = [f'\n#[derive(Debug, Error)]\n#[error("{{f0}} .. {{f{n - 1}}}")]\npub struct Generic<{params}> {{\n']
    out.extend(f"    pub f{k}: T{k},\n" for k in range(n))
    out.append("}\n")
    return "".join(out)


def wide_enum(n):
    # One enum of n variants cycling through the four shapes; only one may be #[from] a type.
    out = ["\n#[derive(Debug, Error)]\npub enum WideEnum {\n"]
    out.append('    #[error("not a number")]\n    Number(#[from] std::num::ParseIntError),\n')
    for k in range(1, n):
        if k % 3 == 1:
            out.append(f'    #[error("bad {{name}} at {{line}}")]\n    Parse{k} {{ name: String, line: u32 }},\n')
        elif k % 3 == 2:
            out.append(f'    #[error("cannot read input {k}")]\n    Read{k}(#[source] std::io::Error),\n')
        else:
            out.append(f'    #[error("nothing to do in case {k}")]\n    Empty{k},\n')
    out.append("}\n")
    return "".join(out)


def wide_struct(n):
    # One struct of n fields: a message naming the first and the last, and a #[source] field.
    out = [f'\n#[derive(Debug, Error)]\n#[error("{{f0}} .. {{f{n - 2}}}")]\npub struct WideStruct {{\n']
    for k in range(n - 1):
        out.append(f"    pub f{k}: u32,\n")
    out.append("    #[source]\n    pub cause: std::io::Error,\n}\n")
    return "".join(out)


SHAPES = {
    # name: function returning the items
    "one": lambda: error_enum(0),
    "items500": lambda: "".join(error_enum(i) for i in range(500)),
    "items2000": lambda: "".join(error_enum(i) for i in range(2000)),
    "enum2500": lambda: wide_enum(2500),
    "enum5000": lambda: wide_enum(5000),
    "struct1500": lambda: wide_struct(1500),
    "struct3000": lambda: wide_struct(3000),
    "placeholders1500": lambda: placeholder_struct(1500),
    "placeholders3000": lambda: placeholder_struct(3000),
    "placeholders6000": lambda: placeholder_struct(6000),
    "generics500": lambda: generic_struct(500),
    "generics1000": lambda: generic_struct(1000),
    "generics2000": lambda: generic_struct(2000),
}

# The shapes that also get the hand-written and the no-derive variants.
HAND_SHAPES = ("items2000",)


def culprix_sides(args):
    """culprix as --repo has it, and as --base has it when that is given."""
    return ["culprix"] + (["base"] if args.base else [])


# The one-line edit of the `edit` step: a function whose constant changes, same length.
EDIT_LINE = "pub fn edited() -> u32 {{ {} }}\n"

HELPER_ATTR_RE = re.compile(r'#\[(?:error|source|from|backtrace)(?:\((?:[^()"]|"(?:[^"\\]|\\.)*")*\))?\]\s*')


def plain_source(items):
    """The items without the Error derive and its helper attributes (they keep derive(Debug))."""
    return HELPER_ATTR_RE.sub("", items.replace("#[derive(Debug, Error)]", "#[derive(Debug)]"))


def crate_dir(args, shape, derive, provide=False):
    name = f"{shape}_{derive}" + ("_provide" if provide else "")
    return os.path.join(args.work, "crates", name)


def expanded_by_hand(args, shape, provide):
    """culprix's output for the shape's items, as culprix-expand of the checkout under test
    prints it (with or without `provide` methods, as the derive generates them on a compiler
    that accepts the error member-access feature or not)."""
    source = os.path.join(args.work, "crates", f"{shape}.rs")
    write_if_changed(source, SHAPES[shape]())
    env = dict(env_for(args), CARGO_TARGET_DIR=os.path.join(args.work, "target-expand-tool"))
    cmd = ["cargo", "run", "--offline", "-q", "--release", "-p", "culprix-expand",
           "--manifest-path", os.path.join(args.repo, "Cargo.toml"), "--",
           "--no-rustfmt", "--provide" if provide else "--no-provide", source]
    p = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if p.returncode != 0:
        sys.exit(f"culprix-expand failed on {source}:\n{p.stderr[-4000:]}")
    return p.stdout


def replay_file(args, shape, provide):
    return os.path.join(args.work, "crates", f"{shape}{'_provide' if provide else ''}.expanded.rs")


def generate(args, shape, derive, provide=False, edit=None):
    """Writes the crate (once per invocation; `edit` rewrites the edited line) and returns its
    folder. `provide` picks the hand-written code for a compiler with the error member-access
    feature (the nightly steps)."""
    provide = provide and derive in ("hand", "replay")
    path = crate_dir(args, shape, derive, provide)
    key = (shape, derive, provide)
    if key not in args.generated:
        dep, use = DERIVES[derive]
        dep = dep.format(repo=args.repo, base=args.base, bench=BENCH)
        os.makedirs(os.path.join(path, "src"), exist_ok=True)
        manifest = f"""[package]
name = "bench_{os.path.basename(path)}"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
{dep}

[workspace]
"""
        if derive in PLAIN:
            items = plain_source(SHAPES[shape]())
            if derive == "hand":
                items += "\n" + expanded_by_hand(args, shape, provide)
            head = ""
        else:
            items = SHAPES[shape]()
            head = f"use {use};\n"
            if derive == "replay":
                write_if_changed(replay_file(args, shape, provide), expanded_by_hand(args, shape, provide))
        args.generated[key] = (
            "//! Generated by culprix's bench/run.py.\n#![allow(dead_code)]\n\n" + head, items)
        write_if_changed(os.path.join(path, "Cargo.toml"), manifest)
    head, items = args.generated[key]
    line = EDIT_LINE.format(edit) if edit is not None else ""
    write_if_changed(os.path.join(path, "src", "lib.rs"), head + line + items)
    return path


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w") as f:
        f.write(text)


# ---------------------------------------------------------------------------------------------
# Running and timing.


def env_for(args):
    env = dict(os.environ)
    # A compiler cache or wrapper would measure the cache, not the build.
    for var in ("RUSTC_WRAPPER", "RUSTC_WORKSPACE_WRAPPER", "CARGO_BUILD_RUSTC_WRAPPER"):
        env.pop(var, None)
    env["CARGO_TERM_COLOR"] = "never"
    return env


def run(cmd, cwd, env, log):
    """Runs cmd; returns (wall seconds, CPU seconds of the whole process tree, stderr text)."""
    with open(log, "w") as err:
        start = time.perf_counter()
        proc = subprocess.Popen(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
    with open(log) as f:
        text = f.read()
    if proc.returncode != 0:
        sys.exit(f"failed ({proc.returncode}): {' '.join(cmd)} in {cwd}\n{text[-4000:]}")
    return wall, usage.ru_utime + usage.ru_stime, text


def alternate(runs, sides, one_run, label):
    """Calls one_run(side, i) for every side, alternating the order run by run, after one
    discarded warm-up run of each side. Returns {side: [result, ...]}."""
    results = {s: [] for s in sides}
    for s in sides:
        one_run(s, -1)
    for i in range(runs):
        order = sides if i % 2 == 0 else list(reversed(sides))
        for s in order:
            results[s].append(one_run(s, i))
        print(f"  {label}: run {i + 1}/{runs}", file=sys.stderr, flush=True)
    return results


def summary(values):
    return {"median": statistics.median(values), "min": min(values), "max": max(values), "n": len(values)}


def fmt_s(st, unit="s", scale=1.0):
    return f"{st['median'] * scale:.3f} {unit} [{st['min'] * scale:.3f}-{st['max'] * scale:.3f}]"


def paired_ratio(a, b):
    """Median of the run-by-run ratios a[i]/b[i]: robust against drift between the pairs."""
    return statistics.median(x / y for x, y in zip(a, b) if y > 0)


# ---------------------------------------------------------------------------------------------
# Benchmarks.


def bench_check(args):
    """Builds every generated crate once (stable, dev profile) to show that it compiles."""
    env = env_for(args)
    target = os.path.join(args.work, "target-check")
    for shape in SHAPES:
        derives = culprix_sides(args) + ["visit"] + (list(PLAIN) if shape in HAND_SHAPES else [])
        for derive in derives:
            path = generate(args, shape, derive)
            run(["cargo", "build", "--offline", "-q"], path,
                dict(env, CARGO_TARGET_DIR=target), os.path.join(args.work, "check.log"))
            print(f"  compiles: {shape} with {derive}", file=sys.stderr, flush=True)
    args.report["check"] = "every generated crate compiles"


def bench_cold(args, release=False):
    """Cold `cargo build -j2` of the one-enum crate, culprix against the do-nothing derive,
    each run in a fresh target folder."""
    env = env_for(args)
    sides = culprix_sides(args) + ["floor"]
    paths = {d: generate(args, "one", d) for d in sides}
    tmp_root = os.path.join(args.work, "cold")
    os.makedirs(tmp_root, exist_ok=True)
    cmd = ["cargo", "build", "--offline", "-j2"] + (["--release"] if release else [])

    def one(side, i):
        target = tempfile.mkdtemp(prefix=f"{side}-", dir=tmp_root)
        try:
            # Both derives are path dependencies here, which cargo would build incrementally;
            # from a registry they are not, and that is how users get them.
            wall, cpu, _ = run(cmd, paths[side],
                               dict(env, CARGO_TARGET_DIR=target, CARGO_INCREMENTAL="0"),
                               os.path.join(args.work, f"cold-{side}.log"))
        finally:
            shutil.rmtree(target, ignore_errors=True)
        return wall, cpu

    name = "cold-release" if release else "cold"
    res = alternate(args.cold_runs, sides, one, name)
    walls = {s: [w for w, _ in r] for s, r in res.items()}
    cpus = {s: [c for _, c in r] for s, r in res.items()}
    out = {
        "wall": {s: summary(v) for s, v in walls.items()},
        "cpu": {s: summary(v) for s, v in cpus.items()},
    }
    for c in culprix_sides(args):
        suffix = "" if c == "culprix" else f"_{c}"
        out["ratio_wall" + suffix] = statistics.median(walls[c]) / statistics.median(walls["floor"])
        out["paired_ratio_wall" + suffix] = paired_ratio(walls[c], walls["floor"])
        out["ratio_cpu" + suffix] = statistics.median(cpus[c]) / statistics.median(cpus["floor"])
    args.report[name] = out
    profile = "release" if release else "dev"
    print(f"\ncold cargo build -j2 ({profile} profile), one error enum, {args.cold_runs} runs per side")
    for s in sides:
        print(f"  {label_of(s):8} wall {fmt_s(out['wall'][s])}   cpu {fmt_s(out['cpu'][s])}")
    for c in culprix_sides(args):
        print(f"  ratio {label_of(c)}/floor: wall {statistics.median(walls[c]) / statistics.median(walls['floor']):.2f}x"
              f" (paired {paired_ratio(walls[c], walls['floor']):.2f}x),"
              f" cpu {statistics.median(cpus[c]) / statistics.median(cpus['floor']):.2f}x")


UNIT_DATA_RE = re.compile(r"const UNIT_DATA = (\[.*?\]);", re.S)


def bench_chain(args):
    """Where a cold build's time goes: `cargo build -j2 --timings` of the one-enum crate, as in
    `cold`, and per unit (a crate's build script compile and run, its compile) the duration
    cargo reports, culprix against the floor."""
    env = env_for(args)
    sides = culprix_sides(args) + ["floor"]
    paths = {d: generate(args, "one", d) for d in sides}
    tmp_root = os.path.join(args.work, "chain")
    os.makedirs(tmp_root, exist_ok=True)

    def one(side, i):
        target = tempfile.mkdtemp(prefix=f"{side}-", dir=tmp_root)
        try:
            wall, _, _ = run(["cargo", "build", "--offline", "-j2", "--timings"], paths[side],
                             dict(env, CARGO_TARGET_DIR=target, CARGO_INCREMENTAL="0"),
                             os.path.join(args.work, f"chain-{side}.log"))
            timings = os.path.join(target, "cargo-timings", "cargo-timing.html")
            with open(timings) as f:
                m = UNIT_DATA_RE.search(f.read())
            units = {}
            for u in json.loads(m.group(1)) if m else []:
                name = f"{u['name']} {u.get('target', '').strip() or 'lib'}".replace("bench_one_" + side, "user crate")
                units[name] = u["duration"]
            units["(wall)"] = wall
            return units
        finally:
            shutil.rmtree(target, ignore_errors=True)

    res = alternate(args.cold_runs, sides, one, "chain")
    out = {}
    print(f"\ncold cargo build -j2 --timings, one error enum, {args.cold_runs} runs per side: seconds per unit")
    for s in sides:
        names = sorted({n for r in res[s] for n in r})
        out[s] = {n: summary([r[n] for r in res[s] if n in r]) for n in names}
        print(f"  {label_of(s)}:")
        for n, st in out[s].items():
            print(f"    {n:44} {fmt_s(st)}")
    args.report["chain"] = out


TIME_RE = re.compile(r"^time:\s+([0-9.]+);.*\smacro_expand_crate\s*$", re.M)


def expand_time(args, shape, derive, log):
    """rustc's macro_expand_crate seconds for one crate (nightly -Z time-passes, metadata only,
    dependencies prebuilt by the warm-up run)."""
    path = generate(args, shape, derive, provide=True)
    env = dict(env_for(args), CARGO_TARGET_DIR=os.path.join(args.work, "target-nightly"),
               CULPRIX_BENCH_REPLAY=replay_file(args, shape, True))
    os.utime(os.path.join(path, "src", "lib.rs"))
    cmd = ["cargo", "+nightly", "rustc", "--offline", "-j2", "--lib", "--profile", "check",
           "--", "-Z", "time-passes"]
    _, _, text = run(cmd, path, env, log)
    found = TIME_RE.findall(text)
    if not found:
        sys.exit(f"no macro_expand_crate line from -Z time-passes for {path}; see {log}")
    return float(found[-1])


def measure(args, shape, sides, runs, label, one_run):
    """Runs one_run(side) alternately for the sides; keeps each side's summary and the raw runs."""
    res = alternate(runs, sides, lambda s, i: one_run(s), label)
    out = {s: summary(res[s]) for s in sides}
    out["runs"] = res
    return out


def expand_sides(args, shape, sides, runs, label):
    log = os.path.join(args.work, f"expand-{shape}.log")
    return measure(args, shape, sides, runs, label, lambda s: expand_time(args, shape, s, log))


def ratio(r, a, b):
    """(ratio of the medians, median of the run-by-run ratios) of side a over side b."""
    return (r[a]["median"] / r[b]["median"], paired_ratio(r["runs"][a], r["runs"][b]))


def label_of(side):
    return {"culprix": "culprix", "base": "before", "visit": "floor-walk", "floor": "floor",
            "replay": "replay", "hand": "by hand", "bare": "no derive"}[side]


def print_sides(title, r, ref, sides):
    print(f"  {title}")
    for s in sides:
        line = f"    {label_of(s):10} {fmt_s(r[s])}"
        if s != ref:
            m, p = ratio(r, s, ref)
            line += f"   {m:.2f}x {label_of(ref)} (paired {p:.2f}x)"
        print(line)


def per_item_difference(r, a, b, n):
    """Microseconds per item of side a over side b: difference of the medians, and the median
    of the run-by-run differences."""
    diff = (r[a]["median"] - r[b]["median"]) / n * 1e6
    paired = statistics.median((x - y) / n * 1e6 for x, y in zip(r["runs"][a], r["runs"][b]))
    return diff, paired


def bench_expand(args):
    out = {}
    cs = culprix_sides(args)
    out["items500"] = expand_sides(args, "items500", cs + ["visit"], args.expand_runs, "expand items500")
    sides = cs + ["visit", "replay", "hand", "bare"]
    out["items2000"] = expand_sides(args, "items2000", sides, args.expand_runs, "expand items2000")
    r = out["items2000"]
    own = {}
    for c in cs + ["visit", "replay", "hand"]:
        if c != "hand":
            own[c + "-hand"] = per_item_difference(r, c, "hand", 2000)
        own[c + "-bare"] = per_item_difference(r, c, "bare", 2000)
    out["per_enum_us"] = own
    args.report["expand"] = {k: strip_runs(v) for k, v in out.items()}
    print(f"\nmacro expansion (rustc -Z time-passes, macro_expand_crate), {args.expand_runs} runs per side")
    print_sides("2,000 enums of four variants", r, "visit", sides)
    print_sides("500 enums of four variants", out["items500"], "visit", cs + ["visit"])
    for d in cs + ["visit"]:
        print(f"    {label_of(d)}: 2,000 / 500 items = {r[d]['median'] / out['items500'][d]['median']:.2f}"
              " (linear: 4)")
    print("  per enum, microseconds (difference of medians; paired):")
    for c in cs:
        d, p = own[c + "-hand"]
        print(f"    {label_of(c)}'s own cost (expansion minus its output written by hand): {d:.0f} (paired {p:.0f})")
    d, p = own["replay-hand"]
    print(f"    a derive emitting the same output with no work of its own, over by hand: {d:.0f} (paired {p:.0f})")
    for c in ("visit", "replay", "hand") + tuple(cs):
        d, p = own[c + "-bare"]
        print(f"    {label_of(c)} over no derive at all: {d:.0f} (paired {p:.0f})")


def strip_runs(r):
    return {k: v for k, v in r.items() if k != "runs"} if isinstance(r, dict) else r


def check_time(args, shape, derive, incremental, edit, log):
    """Wall seconds of a stable `cargo check -j2` of the crate after its source changed
    (dependencies prebuilt by the warm-up run)."""
    path = generate(args, shape, derive, edit=edit)
    os.utime(os.path.join(path, "src", "lib.rs"))
    env = dict(env_for(args), CARGO_TARGET_DIR=os.path.join(args.work, "target-whole"),
               CARGO_INCREMENTAL="1" if incremental else "0",
               CULPRIX_BENCH_REPLAY=replay_file(args, shape, False))
    wall, _, _ = run(["cargo", "check", "--offline", "-j2", "--lib"], path, env, log)
    return wall


def bench_whole(args):
    """The whole `cargo check` of the 2,000-enum crate (non-incremental, its dependencies
    built), culprix against the same code written by hand."""
    sides = culprix_sides(args) + ["replay", "hand"]
    log = os.path.join(args.work, "whole.log")
    r = measure(args, "items2000", sides, args.check_runs, "whole check",
                lambda s: check_time(args, "items2000", s, False, None, log))
    args.report["whole"] = strip_runs(r)
    print(f"\nwhole cargo check (stable, -j2, CARGO_INCREMENTAL=0), 2,000 enums, {args.check_runs} runs per side")
    print_sides("2,000 enums of four variants", r, "hand", sides)


def bench_edit(args):
    """`cargo check` of the 2,000-enum crate after a one-line edit (incremental, as cargo checks
    a workspace crate), culprix against the same code written by hand."""
    sides = culprix_sides(args) + ["replay", "hand"]
    log = os.path.join(args.work, "edit.log")
    counter = {s: 0 for s in sides}

    def one(side):
        # The line alternates between two values of the same length; the warm-up run leaves
        # the incremental cache of the one before.
        counter[side] += 1
        return check_time(args, "items2000", side, True, 42 + counter[side] % 2, log)

    r = measure(args, "items2000", sides, args.check_runs, "edit check", one)
    args.report["edit"] = strip_runs(r)
    print(f"\ncargo check after a one-line edit (stable, -j2, incremental), 2,000 enums, {args.check_runs} runs per side")
    print_sides("2,000 enums of four variants", r, "hand", sides)


LINEAR = (
    ("enum2500", "enum5000", None, "enum of 2,500 / 5,000 variants"),
    ("struct1500", "struct3000", None, "struct of 1,500 / 3,000 fields"),
    ("placeholders1500", "placeholders3000", "placeholders6000",
     "struct of 1,500 / 3,000 / 6,000 fields, a placeholder each"),
    ("generics500", "generics1000", "generics2000", "struct of 500 / 1,000 / 2,000 type parameters"),
)


def bench_linear(args):
    out = {}
    sides = culprix_sides(args) + ["visit"]
    for chain in LINEAR:
        for shape in chain[:-1]:
            if shape:
                out[shape] = expand_sides(args, shape, sides, args.linear_runs, f"expand {shape}")
    args.report["linear"] = {k: strip_runs(v) for k, v in out.items()}
    print(f"\nexpansion of one wide item, {args.linear_runs} runs per side")
    for chain in LINEAR:
        shapes = [x for x in chain[:-1] if x]
        print_sides(f"{chain[-1]}: the largest", out[shapes[-1]], "visit", sides)
        for d in sides:
            figures = " -> ".join(f"{out[x][d]['median']:.3f}" for x in shapes)
            steps = ", ".join(f"x{out[b][d]['median'] / out[a][d]['median']:.2f}"
                              for a, b in zip(shapes, shapes[1:]))
            print(f"    {label_of(d):10} {figures} s; per doubling {steps} (linear: 2)")


def bench_core(args):
    """The C++ core alone, per item, with Google Benchmark, at the optimisation levels the
    build script uses for cargo's dev and release profiles; the two builds run alternately,
    one repetition at a time."""
    levels = [("dev", args.dev_opt, args.repo), ("release", args.release_opt, args.repo)]
    if args.base:
        levels += [("dev-before", args.dev_opt, args.base), ("release-before", args.release_opt, args.base)]
    # The compiler the build script picks: $CXX, else clang++ where one is on PATH, else c++.
    cxx = os.environ.get("CXX") or (shutil.which("clang++") and "clang++") or "c++"
    print(f"  core built with {cxx}")
    binaries = {}
    for label, opt, repo in levels:
        build = os.path.join(args.work, f"core-build-{os.path.basename(cxx)}{opt}"
                             + ("-before" if repo != args.repo else ""))
        subprocess.run(["cmake", "-S", BENCH, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=None",
                        f"-DCMAKE_CXX_COMPILER={cxx}",
                        f"-DCULPRIX_CORE_DIR={repo}/derive", f"-DCMAKE_CXX_FLAGS={opt} -DNDEBUG"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j4", "--target", "core_bench"], check=True,
                       stdout=subprocess.DEVNULL)
        binaries[label] = (build, os.path.join(build, "core_bench"))

    def one(label, i):
        build, binary = binaries[label]
        result = os.path.join(build, "result.json")
        p = subprocess.run([binary, "--benchmark_out_format=json", f"--benchmark_out={result}",
                            "--benchmark_min_time=0.2"], capture_output=True, text=True)
        if p.returncode != 0:
            sys.exit(f"{binary} failed:\n{p.stderr[-4000:]}")
        with open(result) as f:
            data = json.load(f)
        per = {}
        for b in data["benchmarks"]:
            items = b.get("items_per_second")
            # Microseconds per item: each benchmark counts the items (derived types, variants or
            # fields) it processed.
            per[b["name"]] = 1e6 / items if items else b["real_time"]
        return per

    res = alternate(args.core_reps, [l for l, _, _ in levels], one, "core")
    out = {}
    print(f"\nC++ core alone (Google Benchmark), {args.core_reps} runs per build, microseconds per item")
    for label, opt, _ in levels:
        names = list(res[label][0])
        out[label] = {n: summary([r[n] for r in res[label]]) for n in names}
        print(f"  {label} build ({opt}):")
        for name, st in out[label].items():
            print(f"    {name:38} {fmt_s(st, unit='us')}")
    args.report["core"] = out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--only", default="check,cold,expand,whole,edit,linear,core",
                   help="comma-separated: check cold cold-release chain expand whole edit linear core")
    p.add_argument("--repo", default=os.path.dirname(BENCH), help="culprix checkout to measure")
    p.add_argument("--base", help="another checkout, measured side by side as the \"before\"")
    p.add_argument("--cpus", help="pin the run and everything it starts to these CPUs (e.g. 13,14)")
    p.add_argument("--work", default=os.path.join(tempfile.gettempdir(), "culprix-bench"))
    p.add_argument("--cold-runs", type=int, default=10)
    p.add_argument("--expand-runs", type=int, default=7)
    p.add_argument("--check-runs", type=int, default=7)
    p.add_argument("--linear-runs", type=int, default=5)
    p.add_argument("--core-reps", type=int, default=10)
    p.add_argument("--dev-opt", default="-O0", help="C++ level of the dev build (match build_cpp.rs)")
    p.add_argument("--release-opt", default="-O1", help="C++ level of the release build")
    p.add_argument("--json", help="also write the figures to this file")
    args = p.parse_args()
    args.repo = os.path.abspath(args.repo)
    args.base = os.path.abspath(args.base) if args.base else None
    if args.cpus:
        os.sched_setaffinity(0, {int(c) for c in args.cpus.split(",")})
    args.work = os.path.abspath(args.work)
    args.generated = {}
    args.report = {"repo": args.repo, "base": args.base,
                   "cpus": sorted(os.sched_getaffinity(0))}
    os.makedirs(args.work, exist_ok=True)
    for var in ("RUSTFLAGS", "CARGO_ENCODED_RUSTFLAGS", "CXXFLAGS", "CXX"):
        if os.environ.get(var):
            print(f"note: {var}={os.environ[var]} is set and takes part in the builds", file=sys.stderr)
    steps = {
        "check": bench_check,
        "cold": bench_cold,
        "cold-release": lambda a: bench_cold(a, release=True),
        "chain": bench_chain,
        "expand": bench_expand,
        "whole": bench_whole,
        "edit": bench_edit,
        "linear": bench_linear,
        "core": bench_core,
    }
    wanted = [s.strip() for s in args.only.split(",") if s.strip()]
    for s in wanted:
        if s not in steps:
            sys.exit(f"unknown step {s!r}; choose from {', '.join(steps)}")
    print(f"culprix at {args.repo}" + (f", before: {args.base}" if args.base else "")
          + f"; work folder {args.work}; CPUs {','.join(map(str, sorted(os.sched_getaffinity(0))))}")
    for s in wanted:
        steps[s](args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(args.report, f, indent=2)


if __name__ == "__main__":
    main()
