//! Random valid error types, built by rustc through the derive under `#![deny(warnings)]` and run:
//! each seed gives one crate of a few items (structs and enums; fields in every role, placeholders
//! with format specs, leading-dot and explicit arguments, raw and keyword-like names, generics,
//! lifetimes, items written by `macro_rules!`), and a `main` that checks the Display text, the
//! source chain, the `From` conversions and (with the member-access feature) the backtrace that
//! the generator worked out on its own (tests/generated/items.rs).
//!
//! - `CULPRIX_GEN_SEEDS=500` runs seeds 0..500, `CULPRIX_GEN_SEEDS=40..60` those seeds only
//!   (default 0..64).
//! - `CULPRIX_GEN_FEATURES=all` (or a comma list such as `crossing,deprecated`) lets in the shapes
//!   that the derive still gets wrong, which the default leaves out (see `UNFIXED`), beside all
//!   the others; a name with a leading `-` (`-scopes,-ref-sources`) leaves that shape out.
//! - The items get `provide` methods, and the program checks the backtraces they hand out, where
//!   culprix is built with the error member-access feature: `cargo +nightly test`, or
//!   `RUSTC_BOOTSTRAP=1 cargo test`.
//! - A failing seed's crate stays in `target/tmp/generated/<test>/seed_<n>.rs`; with
//!   `CULPRIX_GEN_KEEP=1` every seed's does.
// Needs a harness written for the current toolchain (OnceLock, Option::is_some_and and is_none_or:
// Rust 1.70 to 1.82): left out of the build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]
// The harness runs on the current toolchain only; the crates keep to their rust-version.
#![allow(clippy::incompatible_msrv)]

#[path = "fixture/mod.rs"]
mod fixture;

#[path = "generated/items.rs"]
mod items;
#[path = "generated/rng.rs"]
mod rng;
#[path = "generated/values.rs"]
mod values;

use items::{Config, Feature, FEATURES};
use std::path::PathBuf;
use std::sync::atomic::{AtomicU64, Ordering};
use std::sync::Mutex;
use std::{env, fs, thread};

/// Shapes of valid input the derive does not handle yet, left out unless `CULPRIX_GEN_FEATURES`
/// lets them in. None at present: a shape found wrong goes here until its fix lands.
const UNFIXED: &[Feature] = &[];

fn seeds() -> (u64, u64) {
    let seeds = env::var("CULPRIX_GEN_SEEDS").unwrap_or_default();
    if seeds.is_empty() {
        return (0, 64);
    }
    let parse = |s: &str| -> u64 {
        s.trim()
            .parse()
            .unwrap_or_else(|_| panic!("CULPRIX_GEN_SEEDS: not a number: {s:?}"))
    };
    match seeds.split_once("..") {
        Some((a, b)) => (parse(a), parse(b)),
        None => (0, parse(&seeds)),
    }
}

/// The default shapes, and those that `CULPRIX_GEN_FEATURES` lets in beside them.
fn features_from_env(default: &[Feature]) -> Vec<Feature> {
    let names = env::var("CULPRIX_GEN_FEATURES").unwrap_or_default();
    if names == "all" {
        return FEATURES.iter().map(|(f, _, _)| *f).collect();
    }
    let mut chosen = default.to_vec();
    for name in names.split(',').map(str::trim).filter(|n| !n.is_empty()) {
        let (name, leave_out) = match name.strip_prefix('-') {
            Some(name) => (name, true),
            None => (name, false),
        };
        let f = FEATURES
            .iter()
            .find(|(_, n, _)| *n == name)
            .map(|(f, _, _)| *f)
            .unwrap_or_else(|| {
                let names: Vec<&str> = FEATURES.iter().map(|(_, n, _)| *n).collect();
                panic!("CULPRIX_GEN_FEATURES: unknown {name:?} (known: {names:?}, all)")
            });
        if leave_out {
            chosen.retain(|c| *c != f);
        } else if !chosen.contains(&f) {
            chosen.push(f);
        }
    }
    chosen
}

/// Builds and runs the seeds `first..end` with `features`; panics with the failing seeds. `run`
/// names the crates' folder, so that tests running at the same time keep apart.
fn run_seeds(run: &str, first: u64, end: u64, features: Vec<Feature>) {
    let cfg = Config {
        features,
        provide: cfg!(culprix_provide),
    };
    let dir = PathBuf::from(env!("CARGO_TARGET_TMPDIR"))
        .join("generated")
        .join(run);
    fs::create_dir_all(&dir).expect("creating the generated crates' folder");
    let keep = env::var_os("CULPRIX_GEN_KEEP").is_some_and(|v| !v.is_empty() && v != "0");
    let next = AtomicU64::new(first);
    let failures: Mutex<Vec<(u64, String)>> = Mutex::new(Vec::new());
    let workers = thread::available_parallelism().map_or(2, |n| n.get().min(4));
    thread::scope(|scope| {
        for _ in 0..workers {
            scope.spawn(|| loop {
                let seed = next.fetch_add(1, Ordering::Relaxed);
                if seed >= end {
                    break;
                }
                let program = items::program(seed, &cfg);
                let path = dir.join(format!("seed_{seed}.rs"));
                fs::write(&path, &program.source).expect("writing a generated crate");
                let name = format!("{}_seed_{seed}", run.replace('-', "_"));
                match fixture::build_and_run(&path, &name, program.edition) {
                    Ok(_) if keep => {}
                    Ok(_) => {
                        let _ = fs::remove_file(&path);
                    }
                    Err(report) => failures
                        .lock()
                        .unwrap_or_else(|e| e.into_inner())
                        .push((seed, report)),
                }
            });
        }
    });
    let mut failures = failures.into_inner().unwrap_or_else(|e| e.into_inner());
    failures.sort_by_key(|(seed, _)| *seed);
    if !failures.is_empty() {
        let seeds: Vec<String> = failures.iter().map(|(s, _)| s.to_string()).collect();
        let (seed, report) = &failures[0];
        panic!(
            "{} of {} seeds failed: {}\n\nseed {seed} (rerun with CULPRIX_GEN_SEEDS={seed}..{}):\n{report}",
            failures.len(),
            end - first,
            seeds.join(" "),
            seed + 1
        );
    }
}

#[test]
fn generated_items_build_and_behave() {
    let (first, end) = seeds();
    let fixed: Vec<Feature> = FEATURES
        .iter()
        .map(|(f, _, _)| *f)
        .filter(|f| !UNFIXED.contains(f))
        .collect();
    run_seeds("default", first, end, features_from_env(&fixed));
}
