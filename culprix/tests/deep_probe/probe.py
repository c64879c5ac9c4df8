#!/usr/bin/env python3
"""Finds the nesting depth at which rustc itself crashes (stack overflow) on code the derive hands
on, position by position, and checks that the same item under a derive that drops its input
(bench/floor) survives that depth. A by-hand tool; nothing in `cargo test` runs it.

    culprix/tests/deep_probe/probe.py                       # every position, stable and nightly
    culprix/tests/deep_probe/probe.py --toolchain stable --position braces --mode check
    culprix/tests/deep_probe/probe.py --depth 800 --position braces   # one depth, print outcome

It builds culprix once per toolchain with cargo (--profile, default dev: what a user's build uses;
its own target dir under --work) and the
floor derive with rustc, then compiles small generated crates with rustc directly. Each crate is
compiled as a library: `check` is `--emit=metadata`, `build` is `--emit=link -C debuginfo=2` (what
`cargo build` does in the dev profile). The lowest crashing depth is bisected on the assumption
that rustc survives every depth below it; a run is a crash when rustc dies of a signal or reports
a stack overflow.
"""
import argparse
import concurrent.futures as cf
import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
DERIVE_LIMIT = 4500  # the derive's own nesting limit (derive/syntax/parse.hpp)

WRAP = """
pub struct Wrap<T>(pub T);
impl<T> std::fmt::Debug for Wrap<T> {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str("Wrap") }
}
impl<T> std::fmt::Display for Wrap<T> {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str("wrapped") }
}
impl<T> std::error::Error for Wrap<T> {}
"""


def debug_impl(generics=""):
    return (
        f"impl{generics} std::fmt::Debug for S{generics} {{\n"
        '    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str("S") }\n'
        "}\n"
    )


def nested(opens, inner):
    """Wraps `inner` in the groups `opens` (outermost first)."""
    close = {"(": ")", "[": "]", "{": "}", "<": ">"}
    return "".join(opens) + inner + "".join(close[o] for o in reversed(opens))


def option(n, inner):
    return "Option<" * n + inner + ">" * n


def arg_item(fmt, arg, fields=""):
    return f'#[derive(culprix::Error)]\n#[error("{fmt}", {arg})]\npub struct S{fields}\n' + debug_impl()


# position -> (description, what nests: "groups" or "tokens", source for depth n)
POSITIONS = {
    "braces": ("format argument in braces `{{..1..}}`", "groups",
               lambda n: arg_item("{}", nested("{" * n, "1"), ";")),
    "brackets": ("format argument in brackets `[[..1..]]`, `{:?}`", "groups",
                 lambda n: arg_item("{:?}", nested("[" * n, "1"), ";")),
    "parens": ("format argument in parentheses `((..1..))`", "groups",
               lambda n: arg_item("{}", nested("(" * n, "1"), ";")),
    "mixed": ("format argument in `{[(` cycled, `{:?}`", "groups",
              lambda n: arg_item("{:?}", nested([("{", "[", "(")[i % 3] for i in range(n)], "1"), ";")),
    "named_parens": ("explicit named argument `x = ((..1..))`", "groups",
                     lambda n: arg_item("{x}", "x = " + nested("(" * n, "1"), ";")),
    "dot_parens": ("leading-dot argument in parentheses `((..code..))`", "groups",
                   lambda n: arg_item("{}", nested("(" * n, ".code"), " { code: u8 }")),
    "prefix_ref": ("prefix-operator chain `&&..1`", "tokens",
                   lambda n: arg_item("{}", "&" * n + "1", ";")),
    "prefix_not": ("prefix-operator chain `!!..1`", "tokens",
                   lambda n: arg_item("{}", "!" * n + "1", ";")),
    "prefix_neg": ("prefix-operator chain `- - ..1`", "tokens",
                   lambda n: arg_item("{}", "- " * n + "1", ";")),
    "binary": ("binary chain `1 + 1 + ..`", "tokens",
               lambda n: arg_item("{}", "1" + " + 1" * n, ";")),
    "method": ("method-call chain `1u8.max(1).max(1)..`", "tokens",
               lambda n: arg_item("{}", "1u8" + ".max(1)" * n, ";")),
    "option_bound": ("field `Option<..T>` shown with `{x:?}` (copied into a where-bound)", "tokens",
                     lambda n: '#[derive(culprix::Error)]\n#[error("{x:?}")]\n'
                     f"pub struct S<T> {{ x: {option(n, 'T')} }}\n" + debug_impl("<T>")),
    "option_plain": ("field `Option<..u8>` shown with `{x:?}`", "tokens",
                     lambda n: '#[derive(culprix::Error)]\n#[error("{x:?}")]\n'
                     f"pub struct S {{ x: {option(n, 'u8')} }}\n" + debug_impl()),
    "source_bound": ("`#[source] Wrap<Option<..T>>` (copied into a where-bound)", "tokens",
                     lambda n: WRAP + '#[derive(culprix::Error)]\n#[error("s")]\n'
                     f"pub struct S<T>(#[source] Wrap<{option(n, 'T')}>);\n" + debug_impl("<T>")),
    "from_type": ("`#[from] Wrap<Option<..u8>>` (copied into the From impl)", "tokens",
                  lambda n: WRAP + '#[derive(culprix::Error)]\n#[error("f")]\n'
                  f"pub struct S(#[from] Wrap<{option(n, 'u8')}>);\n" + debug_impl()),
    "tuple_field": ("field of a nested 1-tuple type `((..u8,),)`", "groups",
                    lambda n: '#[derive(culprix::Error)]\n#[error("t")]\n'
                    f"pub struct S(pub {'(' * n}u8{',)' * n});\n" + debug_impl()),
    "param_bound": ("generic parameter bound `T: Into<Option<..u8>>` (copied into impl headers)", "tokens",
                    lambda n: '#[derive(culprix::Error)]\n#[error("g")]\n'
                    f"pub struct S<T: Into<{option(n, 'u8')}>>(pub T);\n"
                    f"impl<T: Into<{option(n, 'u8')}>> std::fmt::Debug for S<T> {{\n"
                    '    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result { f.write_str("S") }\n'
                    "}\n"),
    "attr_skipped": ("groups inside a skipped `#[from(..)]` tree", "groups",
                     lambda n: WRAP + '#[derive(culprix::Error)]\n#[error("a")]\n'
                     f"pub struct S(#[from {nested('(' * n, '')}] pub Wrap<u8>);\n" + debug_impl()),
}


def sh(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


class Toolchain:
    def __init__(self, name, work, profile):
        self.name = name
        self.plus = [] if name == "stable" else [f"+{name}"]
        self.work = work / f"{name}-{profile}"
        self.work.mkdir(parents=True, exist_ok=True)
        target = work / name / "target"
        env = dict(os.environ, CARGO_BUILD_JOBS="4")
        r = sh(["cargo", *self.plus, "build", "--profile", profile, "-p", "culprix", "--target-dir",
                str(target)], cwd=ROOT, env=env)
        if r.returncode != 0:
            sys.exit(f"cargo build ({name}) failed:\n{r.stderr}")
        out = target / ("debug" if profile == "dev" else profile)
        self.rlib = out / "libculprix.rlib"
        self.deps = out / "deps"
        self.floor = self.work / "libfloor.so"
        r = sh(["rustc", *self.plus, "--crate-type", "proc-macro", "--edition", "2021", "--extern",
                "proc_macro", "--crate-name", "floor", "-O", str(ROOT / "bench/floor/src/lib.rs"),
                "-o", str(self.floor)])
        if r.returncode != 0:
            sys.exit(f"building the floor derive ({name}) failed:\n{r.stderr}")

    def run(self, position, depth, derive, mode):
        """One compile: 'ok', 'error: <first line>' or 'CRASH: <why>'."""
        src = "#![recursion_limit = \"65536\"]\n#![allow(unused)]\n" + POSITIONS[position][2](depth)
        stem = f"{position}_{depth}_{derive}_{mode}"
        path = self.work / f"{stem}.rs"
        path.write_text(src)
        extern = str(self.rlib) if derive == "culprix" else str(self.floor)
        emit = ["--emit=metadata"] if mode == "check" else ["--emit=link", "-C", "debuginfo=2"]
        env = {k: v for k, v in os.environ.items() if k not in ("RUST_MIN_STACK", "RUSTC_BOOTSTRAP")}
        cmd = ["rustc", *self.plus, "--edition", "2021", "--crate-type", "lib", "--crate-name", "probe",
               *emit, "--out-dir", str(self.work / f"out_{stem}"), "--extern", f"culprix={extern}",
               "-L", f"dependency={self.deps}", str(path)]
        try:
            r = sh(cmd, env=env, timeout=600)
        except subprocess.TimeoutExpired:
            return "error: timeout"
        finally:
            path.unlink(missing_ok=True)
            subprocess.run(["rm", "-rf", str(self.work / f"out_{stem}")])
        if r.returncode < 0 or "overflowed its stack" in r.stderr:
            return f"CRASH: rc={r.returncode}"
        if r.returncode == 0:
            return "ok"
        first = next((l for l in r.stderr.splitlines() if l.startswith("error")), r.stderr[:200])
        return f"error: {first}"


def bisect(tc, position, mode, hi, derive="culprix"):
    """Lowest depth in [1, hi] at which rustc crashes with the derive, or None."""
    cache = {}

    def crash(n):
        if n not in cache:
            cache[n] = tc.run(position, n, derive, mode)
        return cache[n].startswith("CRASH")

    if derive == "culprix" and POSITIONS[position][1] == "groups":
        # Deeper groups the derive refuses itself, and far deeper ones crash rustc's own lexer
        # whatever the derive: look below the derive's limit only.
        hi = min(hi, DERIVE_LIMIT - 16)  # the item's own groups count too
    if not crash(hi):
        return None, cache[hi]
    lo = 1  # assumed to survive
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if crash(mid):
            hi = mid
        else:
            lo = mid
    return hi, cache[lo] if lo in cache else "-"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toolchain", action="append", help="stable, nightly (default both)")
    ap.add_argument("--position", action="append", choices=sorted(POSITIONS))
    ap.add_argument("--mode", action="append", choices=["check", "build"])
    ap.add_argument("--depth", type=int, help="compile this one depth (culprix and floor) and stop")
    ap.add_argument("--max", type=int, default=20000, help="largest depth tried (default 20000)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--floor", action="store_true",
                    help="bisect the floor derive's own crashing depth instead")
    ap.add_argument("--work", default="/tmp/culprix-deep-probe")
    ap.add_argument("--profile", default="dev",
                    help="cargo profile culprix is built with (default dev, what a user's build uses)")
    a = ap.parse_args()
    work = pathlib.Path(a.work)
    tcs = [Toolchain(t, work, a.profile) for t in (a.toolchain or ["stable", "nightly"])]
    positions = a.position or list(POSITIONS)
    modes = a.mode or ["check", "build"]
    jobs = [(tc, p, m) for tc in tcs for p in positions for m in modes]
    if a.depth:
        for tc, p, m in jobs:
            print(tc.name, p, m, a.depth, "culprix:", tc.run(p, a.depth, "culprix", m),
                  "| floor:", tc.run(p, a.depth, "floor", m), flush=True)
        return

    def one(job):
        tc, p, m = job
        if a.floor:
            depth, below = bisect(tc, p, m, a.max, "floor")
            return tc.name, p, m, depth, below
        depth, below = bisect(tc, p, m, a.max)
        floor = tc.run(p, depth, "floor", m) if depth else "-"
        return tc.name, p, m, depth, below, floor

    if a.floor:
        print("toolchain | position | mode | lowest depth crashing the floor | one below")
    else:
        print("toolchain | position | mode | lowest crashing depth | one below | floor at that depth")
    with cf.ThreadPoolExecutor(a.jobs) as ex:
        for r in ex.map(one, jobs):
            print(" | ".join(str(x) for x in r), flush=True)


if __name__ == "__main__":
    main()
