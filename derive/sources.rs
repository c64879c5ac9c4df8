//! The C++ sources of the two archives, by unity unit (paths relative to derive/). Read by the
//! build scripts (derive/build.rs, derive/tools/build.rs) and checked against the directories by
//! derive/tests/sources.rs, so that a new source cannot be left out.
//!
//! The units compile in parallel; the split is by measured compile time, not by size (a short
//! source can instantiate much), so that the two take about as long as each other: move a
//! source only with a measurement of both units. The derive's build script leaves the tool's
//! lists unused.
#![allow(dead_code)]

/// The derive's core. The lexer serves the tests, the fuzzer and the expand tool only.
pub const DERIVE: [&[&str]; 2] = [
    &[
        "syntax/parse.cpp",
        "syntax/parse_attr.cpp",
        "syntax/parse_expr.cpp",
        "syntax/parse_generics.cpp",
        "syntax/parse_item.cpp",
        "syntax/parse_path.cpp",
        "syntax/parse_type.cpp",
        "syntax/split_generics.cpp",
        "syntax/literal.cpp",
        "src/display.cpp",
        "src/names.cpp",
        "src/valid.cpp",
    ],
    &[
        "src/prop.cpp",
        "src/read/ast.cpp",
        "src/read/attr.cpp",
        "src/bridge.cpp",
        "src/expand/driver.cpp",
        "src/expand/enums.cpp",
        "src/expand/helpers.cpp",
        "src/expand/structs.cpp",
        "src/generics.cpp",
        "src/scan_expr.cpp",
        "syntax/quote.cpp",
        "syntax/token.cpp",
    ],
];

/// The expand tool's: the derive's, without the bridge, with the lexer and the tool's own source.
pub const TOOL_SKIP: &[&str] = &["src/bridge.cpp"];
pub const TOOL_EXTRA: [&[&str]; 2] = [&["syntax/lex.cpp"], &["tools/expand_file.cpp"]];
