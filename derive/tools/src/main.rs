//! `culprix-expand`: prints, for every item of a Rust source file that derives `Error`, the code
//! the derive generates for it, or the derive's error with the offending source line.
//!
//! The C++ side (`derive/tools/expand_file.cpp`, with the core) lexes the text, finds the items,
//! runs the derive and lays out its output; this side handles the command line, reads the input,
//! runs `rustfmt` over the generated code when it is on PATH, and writes the result.

use std::ffi::{CString, OsString};
use std::io::{self, Read, Write};
use std::os::raw::{c_char, c_int};
use std::process::{Command, ExitCode, Stdio};

extern "C" {
    fn culprix_expand_source(
        path: *const c_char,
        src: *const c_char,
        len: usize,
        flags: u32,
        out: *mut *mut c_char,
        out_len: *mut usize,
    ) -> c_int;
    fn culprix_expand_free(out: *mut c_char);
}

const USAGE: &str = "\
usage: culprix-expand [--no-rustfmt] [--provide | --no-provide] [--core-error | --std-error] [FILE]

Prints what #[derive(Error)] generates for every item of FILE that derives it (standard input
when FILE is `-` or missing). An item whose attributes are wrong shows the derive's error with the
offending line instead.

  --no-rustfmt   lay out the generated code without rustfmt (also: CULPRIX_EXPAND_NO_RUSTFMT=1)
  --provide      generate `provide` methods, as the derive does where the compiler accepts the
                 error member-access feature (the default when the compiler that built this
                 tool does)
  --no-provide   leave them out, as the derive does elsewhere
  --core-error   name the error trait `::core::error::Error`, as the derive does where the
                 compiler has it there (Rust 1.81 on; the default when the compiler that built
                 this tool does)
  --std-error    name it `std::error::Error`, as the derive does on older compilers
  -h, --help     print this help

Exit status: 0 when every item expanded, 1 when at least one had an error, 2 for a usage error,
an unreadable file or text that does not lex.
";

// The stack the derive runs on: the core follows nesting up to its own limit, deeper than the
// main thread's stack may allow.
const CORE_STACK: usize = 64 << 20;

struct Options {
    file: Option<OsString>,
    rustfmt: bool,
    provide: bool,
    core_error: bool,
}

enum Args {
    Run(Options),
    Help,
}

fn parse_args(args: impl Iterator<Item = OsString>) -> Result<Args, String> {
    let no_rustfmt_env =
        std::env::var_os("CULPRIX_EXPAND_NO_RUSTFMT").map_or(false, |v| !v.is_empty() && v != "0");
    let mut opts = Options {
        file: None,
        rustfmt: !no_rustfmt_env,
        provide: cfg!(culprix_provide),
        core_error: cfg!(culprix_core_error),
    };
    let mut only_files = false;
    for arg in args {
        let text = arg.to_string_lossy();
        if !only_files && text.starts_with('-') && text != "-" {
            match &*text {
                "--" => only_files = true,
                "-h" | "--help" => return Ok(Args::Help),
                "--no-rustfmt" => opts.rustfmt = false,
                "--provide" => opts.provide = true,
                "--no-provide" => opts.provide = false,
                "--core-error" => opts.core_error = true,
                "--std-error" => opts.core_error = false,
                _ => return Err(format!("unknown option `{text}`")),
            }
            continue;
        }
        if opts.file.is_some() {
            return Err("expected one file, got more".to_string());
        }
        opts.file = Some(arg);
    }
    Ok(Args::Run(opts))
}

// An I/O error's text without the trailing " (os error N)".
fn describe(e: &io::Error) -> String {
    let text = e.to_string();
    match text.rfind(" (os error ") {
        Some(at) if text.ends_with(')') => text[..at].to_string(),
        _ => text,
    }
}

/// The core's answer: its exit status and its output.
struct Expansion {
    status: i32,
    output: Vec<u8>,
}

// Flag bits of the core's entry point: generate `provide` methods; name the error trait in core.
const FLAG_PROVIDE: u32 = 1;
const FLAG_CORE_ERROR: u32 = 2;

fn expand(path: &str, src: &[u8], flags: u32) -> Expansion {
    let c_path = CString::new(path.replace('\0', "?")).expect("no NUL left");
    let mut out: *mut c_char = std::ptr::null_mut();
    let mut out_len = 0usize;
    // SAFETY: the pointers are valid for the call; the core writes *out and *out_len and never
    // keeps the inputs. The output buffer is copied and freed with the core's own function.
    unsafe {
        let status = culprix_expand_source(
            c_path.as_ptr(),
            src.as_ptr().cast(),
            src.len(),
            flags,
            std::ptr::addr_of_mut!(out),
            std::ptr::addr_of_mut!(out_len),
        );
        if out.is_null() {
            return Expansion {
                status: 2,
                output: b"culprix-expand: out of memory\n".to_vec(),
            };
        }
        let output = std::slice::from_raw_parts(out.cast::<u8>(), out_len).to_vec();
        culprix_expand_free(out);
        Expansion { status, output }
    }
}

enum Chunk<'a> {
    Text(&'a [u8]),
    Code(&'a [u8]),
}

// The core's framing: a kind byte (`T` text, `C` code), the decimal length, `:`, the bytes.
fn chunks(mut buf: &[u8]) -> Result<Vec<Chunk<'_>>, ()> {
    let mut list = Vec::new();
    while let Some((&kind, rest)) = buf.split_first() {
        let colon = rest.iter().position(|&b| b == b':').ok_or(())?;
        let len: usize = std::str::from_utf8(&rest[..colon])
            .ok()
            .and_then(|n| n.parse().ok())
            .ok_or(())?;
        let body = rest.get(colon + 1..colon + 1 + len).ok_or(())?;
        list.push(match kind {
            b'T' => Chunk::Text(body),
            b'C' => Chunk::Code(body),
            _ => return Err(()),
        });
        buf = &rest[colon + 1 + len..];
    }
    Ok(list)
}

/// Formats code with `rustfmt`; `None` when it cannot be run or rejects the text.
struct Rustfmt {
    available: bool,
}

impl Rustfmt {
    fn format(&mut self, code: &[u8]) -> Option<Vec<u8>> {
        if !self.available {
            return None;
        }
        let spawned = Command::new("rustfmt")
            .args(["--edition", "2021", "--emit", "stdout"])
            .stdin(Stdio::piped())
            .stdout(Stdio::piped())
            .stderr(Stdio::null())
            .spawn();
        let mut child = match spawned {
            Ok(child) => child,
            Err(_) => {
                // Not on PATH (or not runnable): don't try again for the next item.
                self.available = false;
                return None;
            }
        };
        let mut stdin = child.stdin.take()?;
        let input = code.to_vec();
        let writer = std::thread::spawn(move || stdin.write_all(&input));
        let out = child.wait_with_output().ok()?;
        let written = writer.join().ok()?.is_ok();
        (written && out.status.success() && !out.stdout.is_empty()).then_some(out.stdout)
    }
}

fn run() -> Result<u8, String> {
    let opts = match parse_args(std::env::args_os().skip(1)) {
        Ok(Args::Help) => {
            print!("{USAGE}");
            return Ok(0);
        }
        Ok(Args::Run(opts)) => opts,
        Err(msg) => {
            return Err(format!(
                "culprix-expand: {msg}\n{}",
                USAGE.lines().next().unwrap_or("")
            ))
        }
    };

    let (path, src) = match opts.file.as_deref() {
        None => ("<stdin>".to_string(), read_stdin()?),
        Some(f) if f == "-" => ("<stdin>".to_string(), read_stdin()?),
        Some(f) => {
            let shown = f.to_string_lossy().into_owned();
            let src = std::fs::read(f)
                .map_err(|e| format!("culprix-expand: cannot read {shown}: {}", describe(&e)))?;
            (shown, src)
        }
    };

    let mut flags = 0;
    if opts.provide {
        flags |= FLAG_PROVIDE;
    }
    if opts.core_error {
        flags |= FLAG_CORE_ERROR;
    }
    let expansion = std::thread::Builder::new()
        .stack_size(CORE_STACK)
        .spawn(move || expand(&path, &src, flags))
        .map_err(|e| format!("culprix-expand: cannot start the expansion: {e}"))?
        .join()
        .map_err(|_| "culprix-expand: internal error".to_string())?;

    if expansion.status == 2 {
        let text = String::from_utf8_lossy(&expansion.output);
        return Err(text.trim_end().to_string());
    }
    let list = chunks(&expansion.output).map_err(|()| {
        "culprix-expand: internal error: malformed output from the core".to_string()
    })?;

    let mut rustfmt = Rustfmt {
        available: opts.rustfmt,
    };
    let stdout = io::stdout();
    let mut out = io::BufWriter::new(stdout.lock());
    let written = list.iter().try_for_each(|chunk| match chunk {
        Chunk::Text(text) => out.write_all(text),
        Chunk::Code(code) => match rustfmt.format(code) {
            Some(formatted) => out.write_all(&formatted),
            None => out.write_all(code),
        },
    });
    match written.and_then(|()| out.flush()) {
        Ok(()) => {}
        // A reader that stopped early (`| head`) is no failure.
        Err(e) if e.kind() == io::ErrorKind::BrokenPipe => {}
        Err(e) => {
            return Err(format!(
                "culprix-expand: cannot write the output: {}",
                describe(&e)
            ))
        }
    }
    Ok(u8::from(expansion.status != 0))
}

fn read_stdin() -> Result<Vec<u8>, String> {
    let mut src = Vec::new();
    io::stdin().read_to_end(&mut src).map_err(|e| {
        format!(
            "culprix-expand: cannot read standard input: {}",
            describe(&e)
        )
    })?;
    Ok(src)
}

fn main() -> ExitCode {
    match run() {
        Ok(code) => ExitCode::from(code),
        Err(msg) => {
            eprintln!("{msg}");
            ExitCode::from(2)
        }
    }
}
