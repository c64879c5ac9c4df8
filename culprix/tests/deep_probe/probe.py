#!/usr/bin/env python3
"""Finds the nesting depth at which rustc itself crashes (stack overflow) on code the derive hands
on, position by position, and checks that the same item under a derive that drops its input
(bench/floor) survives that depth. A by-hand tool; nothing in `cargo test` runs it.

    culprix/tests/deep_probe/probe.py                       # every position, stable and nightly
    culprix/tests/deep_probe/probe.py --toolchain stable --position braces --mode check
    culprix/tests/deep_probe/probe.py --depth 800 --position braces   # one depth, print outcome
    culprix/tests/deep_probe/probe.py --direct --position return      # rustc's own crashing depth
    culprix/tests/deep_probe/probe.py --table                         # every display-argument construct:
        # rustc's lowest crashing depth on stable and nightly, the derive's limit, its answer at 1,300

`--direct` compiles the display argument in a hand-written `Display` implementation like the
one the derive generates, without the derive, so that it finds rustc's own limit on a construct
whatever the derive's; `--table` does that for every display-argument position (the lower of
`check` and `build`), bisects the deepest level the derive accepts, and compiles each through
the derive at `--at` levels (default 1,300) on each toolchain.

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


class ArgItem(str):
    """An item whose display argument is `arg`: the source under the derive, and with `direct()` the
    same argument in a hand-written `Display` implementation like the one the derive generates."""

    def __new__(cls, fmt, arg, fields):
        self = super().__new__(cls, f'#[derive(culprix::Error)]\n#[error("{fmt}", {arg})]\npub struct S{fields}\n'
                               + debug_impl())
        self.fmt, self.arg, self.fields = fmt, arg, fields
        return self

    def direct(self):
        bind = "let Self { code } = self;" if "code" in self.fields else "let _ = self;"
        return (f"pub struct S{self.fields}\n"
                "impl ::core::fmt::Display for S {\n"
                "    fn fmt(&self, __formatter: &mut ::core::fmt::Formatter) -> ::core::fmt::Result {\n"
                f"        #[allow(unused_variables)] {bind}\n"
                f'        ::core::write!(__formatter, "{self.fmt}", {self.arg.replace(".code", "code")})\n'
                "    }\n}\n")


def arg_item(fmt, arg, fields=""):
    return ArgItem(fmt, arg, fields)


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
    "prefix_deref": ("prefix-operator chain `**..&1` (rejected: no such deref)", "tokens",
                     lambda n: arg_item("{}", "*" * n + "&1", ";")),
    "prefix_ref_mut": ("prefix-operator chain `&mut &mut ..1`", "tokens",
                       lambda n: arg_item("{}", "&mut " * n + "1", ";")),
    "prefix_raw": ("prefix-operator chain `&raw const &raw const ..X` (rejected: no such place)", "tokens",
                   lambda n: arg_item("{:?}", "&raw const " * n + "X", ";")),
    "prefix_range": ("prefix range chain `.. .. ..1`", "tokens",
                     lambda n: arg_item("{:?}", ".. " * n + "1", ";")),
    "prefix_range_incl": ("prefix range chain `..= ..= ..1`", "tokens",
                          lambda n: arg_item("{:?}", "..= " * n + "1", ";")),
    "attributes": ("outer attributes `#[allow(unused)] #[allow(unused)] ..1` (rejected after parsing on stable)",
                   "tokens",
                   lambda n: arg_item("{}", "#[allow(unused)] " * n + "1", ";")),
    "return": ("`{ let _v = return return ..Ok(()); 1 }`", "tokens",
               lambda n: arg_item("{}", "{ let _v = " + "return " * n + "Ok(()); 1 }", ";")),
    "break": ("`loop { break break ..1 }`", "tokens",
              lambda n: arg_item("{}", "loop { " + "break " * n + "1 }", ";")),
    "break_label": ("`'a: { break 'a break 'a ..1 }`", "tokens",
                    lambda n: arg_item("{}", "'a: { " + "break 'a " * n + "1 }", ";")),
    "yield": ("`{ let _v = yield yield ..1; 1 }` (rejected after parsing on stable)", "tokens",
              lambda n: arg_item("{}", "{ let _v = " + "yield " * n + "1; 1 }", ";")),
    "let": ("`if let _ = let _ = ..true {}` (rejected after parsing)", "tokens",
            lambda n: arg_item("{:?}", "if " + "let _ = " * n + "true {}", ";")),
    "closure": ("closure chain `|| || ..1`", "tokens",
                lambda n: arg_item("{}", "(" + "|| " * n + "1" + ")" + "()" * n, ";")),
    "move_closure": ("closure chain `move || move || ..1`", "tokens",
                     lambda n: arg_item("{}", "(" + "move || " * n + "1" + ")" + "()" * n, ";")),
    "param_closure": ("closure chain `|_x: u8| |_x: u8| ..1`", "tokens",
                      lambda n: arg_item("{:p}", "&(" + "|_x: u8| " * n + "1)", ";")),
    "typed_closure": ("closure chain `|_x: u8,| |_x: u8,| ..1`", "tokens",
                      lambda n: arg_item("{:p}", "&(" + "|_x: u8,| " * n + "1)", ";")),
    "ret_closure": ("closure chain `|| -> u8 { || -> u8 { ..1 }() }()`", "groups",
                    lambda n: arg_item("{}", "(|| -> u8 { " * n + "1" + " })()" * n, ";")),
    "async_closure": ("closure chain `async || async || ..1`", "tokens",
                      lambda n: arg_item("{:p}", "&(" + "async || " * n + "1)", ";")),
    "async_move_closure": ("closure chain `async move || ..1`", "tokens",
                           lambda n: arg_item("{:p}", "&(" + "async move || " * n + "1)", ";")),
    "static_closure": ("coroutine chain `static || static || ..1` (rejected after parsing on stable)", "tokens",
                       lambda n: arg_item("{:p}", "&(" + "static || " * n + "1)", ";")),
    "const_closure": ("closure chain `const || const || ..1` (rejected after parsing on stable)", "tokens",
                      lambda n: arg_item("{:p}", "&(" + "const || " * n + "1)", ";")),
    "binder_closure": ("closure chain `for<'a> || ..1` (rejected after parsing on stable)", "tokens",
                       lambda n: arg_item("{:p}", "&(" + "".join(f"for<'a{i}> || " for i in range(n)) + "1)", ";")),
    "unsafe_block": ("block chain `unsafe { unsafe { ..1 } }`", "groups",
                     lambda n: arg_item("{}", "unsafe { " * n + "1" + " }" * n, ";")),
    "const_block": ("block chain `const { const { ..1 } }`", "groups",
                    lambda n: arg_item("{}", "const { " * n + "1" + " }" * n, ";")),
    "async_block": ("block chain `async { async { ..1 } }`", "groups",
                    lambda n: arg_item("{:p}", "&" + "async { " * n + "1" + " }" * n, ";")),
    "async_move_block": ("block chain `async move { ..1 }`", "groups",
                         lambda n: arg_item("{:p}", "&" + "async move { " * n + "1" + " }" * n, ";")),
    "loop_block": ("block chain `loop { loop { ..break 1 } }`", "groups",
                   lambda n: arg_item("{}", "loop { break " * n + "1" + " }" * n, ";")),
    "labeled_block": ("block chain `'a: { 'b: { ..1 } }`", "groups",
                      lambda n: arg_item("{}", "".join(f"'l{i}: {{ " for i in range(n)) + "1" + " }" * n, ";")),
    "if_block": ("block chain `if true { if true { ..1 } else { 1 } } else { 1 }`", "groups",
                 lambda n: arg_item("{}", "if true { " * n + "1" + " } else { 1 }" * n, ";")),
    "else_if": ("`if false { 1 } else if false { 1 } else ..{ 1 }`", "tokens",
                lambda n: arg_item("{}", "if false { 1 } else " * n + "{ 1 }", ";")),
    "if_condition": ("`if if ..true { true } else { true } { 1 } else { 1 }`", "tokens",
                     lambda n: arg_item("{}", "if " * n + "true" + " { true } else { false }" * (n - 1) + " { 1 } else { 2 }", ";")),
    "match_block": ("block chain `match 1 { _ => match 1 { ..1 } }`", "groups",
                    lambda n: arg_item("{}", "match 1 { _ => " * n + "1" + " }" * n, ";")),
    "match_scrutinee": ("`match match ..1 { _ => 1 } { _ => 1 }`", "tokens",
                        lambda n: arg_item("{}", "match " * n + "1" + " { _ => 1 }" * n, ";")),
    "while_block": ("block chain `while false { while false { .. } }`", "groups",
                    lambda n: arg_item("{:?}", "while false { " * n + " }" * n, ";")),
    "while_condition": ("`while while ..false { } { } ..` (rejected after parsing)", "tokens",
                        lambda n: arg_item("{:?}", "while " * n + "false" + " { }" * n, ";")),
    "for_block": ("block chain `for _ in 0..1 { for _ in 0..1 { .. } }`", "groups",
                  lambda n: arg_item("{:?}", "for _ in 0..1 { " * n + " }" * n, ";")),
    "for_iterator": ("`for _ in for _ in ..0..1 { } { }` (rejected after parsing)", "tokens",
                     lambda n: arg_item("{:?}", "for _ in " * n + "0..1" + " { }" * n, ";")),
    "cast": ("cast chain `1u8 as u8 as u8 ..`", "tokens",
             lambda n: arg_item("{}", "1u8" + " as u8" * n, ";")),
    "question": ("`?` chain `Ok(1)???..`", "tokens",
                 lambda n: arg_item("{}", "{ let _v = Ok::<u8, ::core::fmt::Error>(1)" + "?" * n + "; 1 }", ";")),
    "await": ("`.await` chain in an async block (rejected: no future)", "tokens",
              lambda n: arg_item("{}", "{ let _f = async { let x = async { 1 }; x" + ".await" * n + " }; 1 }", ";")),
    "field": ("field chain `x.0.0.0..` (rejected: no such field)", "tokens",
              lambda n: arg_item("{}", "{ let x = 1; x" + ".0" * n + " }", ";")),
    "index": ("index chain `x[0][0]..` (rejected: no such index)", "tokens",
              lambda n: arg_item("{}", "{ let x = [1]; x" + "[0]" * n + " }", ";")),
    "call": ("call chain `f()()()..` (rejected: not callable)", "tokens",
             lambda n: arg_item("{}", "{ let f = || 1; f" + "()" * n + " }", ";")),
    "assign": ("right-associative assignment `{ let mut _x = (); _x = _x = ..(); 1 }`", "tokens",
               lambda n: arg_item("{}", "{ let mut _x = (); " + "_x = " * n + "(); 1 }", ";")),
    "assign_add": ("right-associative compound assignment `_x += _x += ..1`", "tokens",
                   lambda n: arg_item("{}", "{ let mut _x = 0; " + "_x += " * n + "1; 1 }", ";")),
    "prefixed_params": ("`- - ..|_a: u8, _b: u8| - - ..|_a: u8, _b: u8| ..1`, 8 `-` a closure: the comma in the "
                        "parameters ends no list of the group (rejected after parsing: no `-` on a closure)", "tokens",
                        lambda n: arg_item("{:p}", "&(" + ("- " * 8 + "|_a: u8, _b: u8| ") * n + "1)", ";")),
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
        item = POSITIONS[position][2](depth)
        if derive == "direct":
            item = item.direct()
        src = "#![recursion_limit = \"65536\"]\n#![allow(unused)]\n" + item
        stem = f"{position}_{depth}_{derive}_{mode}"
        path = self.work / f"{stem}.rs"
        path.write_text(src)
        extern = str(self.rlib) if derive == "culprix" else str(self.floor)
        emit = ["--emit=metadata"] if mode == "check" else ["--emit=link", "-C", "debuginfo=2"]
        env = {k: v for k, v in os.environ.items() if k not in ("RUST_MIN_STACK", "RUSTC_BOOTSTRAP")}
        cmd = ["rustc", *self.plus, "--edition", "2021", "--crate-type", "lib", "--crate-name", "probe",
               *emit, "--out-dir", str(self.work / f"out_{stem}"), str(path)]
        if derive != "direct":
            cmd += ["--extern", f"culprix={extern}", "-L", f"dependency={self.deps}"]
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
        if "nesting too deep for #[derive(Error)]" in r.stderr:
            return "error: nesting too deep"
        first = next((l for l in r.stderr.splitlines() if l.startswith("error")), r.stderr[:200])
        return f"error: {first}"


def bisect(tc, position, mode, hi, derive="culprix"):
    """Lowest depth in [1, hi] at which rustc crashes with the derive, or None."""
    cache = {}

    def crash(n):
        if n not in cache:
            cache[n] = tc.run(position, n, derive, mode)
        return cache[n].startswith("CRASH")

    if derive != "floor" and POSITIONS[position][1] == "groups":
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


def derive_limit(tc, position, hi=DERIVE_LIMIT):
    """Deepest level in [0, hi] at which the derive does not answer "nesting too deep" (checked
    with rustc, `check` mode; a crash counts as accepted)."""
    cache = {}

    def refused(n):
        if n not in cache:
            cache[n] = tc.run(position, n, "culprix", "check")
        return cache[n] == "error: nesting too deep"

    if not refused(hi):
        return f">={hi}"
    lo = 0
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if refused(mid):
            hi = mid
        else:
            lo = mid
    return lo


def table(tcs, positions, a):
    """One line a display-argument construct: rustc's lowest crashing depth on each toolchain
    (hand-written expansion, the lower of check and build), the derive's limit, and what the derive
    gives at --at levels on each toolchain (build)."""
    positions = [p for p in positions if isinstance(POSITIONS[p][2](2), ArgItem)]

    def one(p):
        row = [p]
        for tc in tcs:
            if a.no_crash:
                row.append("-")
                continue
            depths = [bisect(tc, p, m, a.max, "direct")[0] for m in ("check", "build")]
            found = [d for d in depths if d]
            row.append(str(min(found)) if found else f">{a.max}")
        row.append(str(derive_limit(tcs[0], p)))
        for tc in tcs:
            row.append(tc.run(p, a.at, "culprix", "build"))
        return row

    print("construct | " + " | ".join(f"lowest crash, {tc.name}" for tc in tcs) + " | derive's limit | "
          + " | ".join(f"derive at {a.at}, {tc.name}" for tc in tcs))
    with cf.ThreadPoolExecutor(a.jobs) as ex:
        for row in ex.map(one, positions):
            print(" | ".join(row), flush=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--toolchain", action="append", help="stable, nightly (default both)")
    ap.add_argument("--position", action="append", choices=sorted(POSITIONS))
    ap.add_argument("--mode", action="append", choices=["check", "build"])
    ap.add_argument("--depth", type=int, help="compile this one depth (culprix and floor) and stop")
    ap.add_argument("--max", type=int, default=20000, help="largest depth tried (default 20000)")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--direct", action="store_true",
                    help="bisect rustc's own crashing depth on a display argument written into a "
                    "hand-written Display implementation (no derive)")
    ap.add_argument("--table", action="store_true",
                    help="for each display-argument construct: rustc's lowest crashing depth per toolchain, "
                    "the derive's limit and the derive's answer at --at levels")
    ap.add_argument("--at", type=int, default=1300, help="the depth --table compiles through the derive")
    ap.add_argument("--no-crash", action="store_true", help="--table without rustc's crashing depths")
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
    if a.direct:
        positions = [p for p in positions if isinstance(POSITIONS[p][2](2), ArgItem)]
    jobs = [(tc, p, m) for tc in tcs for p in positions for m in modes]
    if a.table:
        table(tcs, positions, a)
        return
    if a.depth:
        for tc, p, m in jobs:
            direct = ""
            if isinstance(POSITIONS[p][2](2), ArgItem):
                direct = " | direct: " + tc.run(p, a.depth, "direct", m)
            print(tc.name, p, m, a.depth, "culprix:", tc.run(p, a.depth, "culprix", m),
                  "| floor:", tc.run(p, a.depth, "floor", m) + direct, flush=True)
        return

    def one(job):
        tc, p, m = job
        if a.floor or a.direct:
            depth, below = bisect(tc, p, m, a.max, "floor" if a.floor else "direct")
            return tc.name, p, m, depth, below
        depth, below = bisect(tc, p, m, a.max)
        floor = tc.run(p, depth, "floor", m) if depth else "-"
        return tc.name, p, m, depth, below, floor

    if a.floor or a.direct:
        what = "the floor" if a.floor else "a hand-written expansion"
        print(f"toolchain | position | mode | lowest depth crashing {what} | one below")
    else:
        print("toolchain | position | mode | lowest crashing depth | one below | floor at that depth")
    with cf.ThreadPoolExecutor(a.jobs) as ex:
        for r in ex.map(one, jobs):
            print(" | ".join(str(x) for x in r), flush=True)


if __name__ == "__main__":
    main()
