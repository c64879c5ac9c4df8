//! The Rust half of the bridge (src/bridge.rs) checks punctuation and identifiers with its own
//! copies of the C++ core's tables (syntax/words.hpp): this holds each copy to its table.

use std::path::Path;

fn read(rel: &str) -> String {
    let path = Path::new(env!("CARGO_MANIFEST_DIR")).join(rel);
    std::fs::read_to_string(&path).unwrap_or_else(|e| panic!("cannot read {}: {e}", path.display()))
}

/// The text after `start` up to `end`, in the one place `start` stands.
fn between<'a>(text: &'a str, start: &str, end: &str) -> &'a str {
    let mut found = text.match_indices(start);
    let (at, _) = found
        .next()
        .unwrap_or_else(|| panic!("`{start}` not found"));
    assert!(found.next().is_none(), "`{start}` found twice");
    let rest = &text[at + start.len()..];
    &rest[..rest
        .find(end)
        .unwrap_or_else(|| panic!("no `{end}` after `{start}`"))]
}

/// The string literals of a list, `"a", "b"`.
fn strings(list: &str) -> Vec<&str> {
    list.split(',')
        .map(str::trim)
        .filter(|s| !s.is_empty())
        .map(|s| {
            s.strip_prefix('"')
                .and_then(|s| s.strip_suffix('"'))
                .expect("a string literal")
        })
        .collect()
}

#[test]
fn bridge_rs_copies_of_the_word_table() {
    let table = read("syntax/words.hpp");
    let bridge = read("src/bridge.rs");
    for (cpp, rust) in [
        ("kPunctChars[] = \"", "const PUNCT_CHARS: &[u8] = b\""),
        ("kIdentStart[] = \"", "const IDENT_START: &[u8] = b\""),
        ("kIdentDigits[] = \"", "const IDENT_DIGITS: &[u8] = b\""),
    ] {
        let want = between(&table, cpp, "\";");
        assert!(!want.is_empty() && !want.contains('\\'), "{cpp}: {want}");
        assert_eq!(between(&bridge, rust, "\";"), want, "bridge.rs: {rust}");
    }
    let not_raw = strings(between(&table, "kNotRaw[] = {", "};"));
    assert_eq!(not_raw.len(), 5);
    assert_eq!(
        strings(between(&bridge, "const NOT_RAW: [&str; 5] = [", "];")),
        not_raw,
        "bridge.rs: NOT_RAW"
    );
}

#[test]
fn bridge_rs_copies_of_the_span_resolution_bits() {
    let token = read("syntax/token.hpp");
    let bridge = read("src/bridge.rs");
    for (cpp, rust) in [
        (
            "kCallSiteResolution = ",
            "const CALL_SITE_RESOLUTION: u32 = ",
        ),
        (
            "kMixedSiteResolution = ",
            "const MIXED_SITE_RESOLUTION: u32 = ",
        ),
    ] {
        let want = between(&token, cpp, ";").replace("1u", "1");
        assert_eq!(between(&bridge, rust, ";"), want, "bridge.rs: {rust}");
    }
}
