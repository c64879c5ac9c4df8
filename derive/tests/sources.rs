//! The build scripts compile the C++ sources listed in sources.rs: every source must be listed
//! exactly once per archive, or the derive would fail to link (or silently lose a unit).

#[path = "../sources.rs"]
mod sources;

use std::collections::BTreeSet;
use std::io::Write;
use std::path::Path;

fn on_disk(dirs: &[&str], skip: &[&str]) -> BTreeSet<String> {
    let root = Path::new(env!("CARGO_MANIFEST_DIR"));
    let mut found = BTreeSet::new();
    for dir in dirs {
        let path = root.join(dir);
        let entries = std::fs::read_dir(&path)
            .unwrap_or_else(|e| panic!("cannot read the sources in {}: {e}", path.display()));
        for entry in entries {
            let name = entry
                .expect("entry")
                .file_name()
                .into_string()
                .expect("UTF-8 name");
            if name.ends_with(".cpp") && !skip.contains(&name.as_str()) {
                found.insert(format!("{dir}/{name}"));
            }
        }
    }
    found
}

fn listed(units: [&[&str]; 2]) -> BTreeSet<String> {
    let mut seen = BTreeSet::new();
    for unit in units {
        for src in unit {
            assert!(seen.insert(src.to_string()), "{src} is listed twice");
        }
    }
    seen
}

#[test]
fn every_source_is_compiled_once() {
    assert_eq!(
        listed(sources::DERIVE),
        on_disk(&["src", "src/expand", "src/read", "syntax"], &["lex.cpp"])
    );
    // The tool is a package of its own: from the derive's package, without the workspace, its
    // folder is not there.
    if !Path::new(env!("CARGO_MANIFEST_DIR")).join("tools").is_dir() {
        // Straight to stderr, past the test harness's capture.
        let _ = writeln!(
            std::io::stderr(),
            "skipped: the expand tool's list (its folder tools/ is not in this package)"
        );
        return;
    }
    let mut tool = BTreeSet::new();
    for unit in [sources::DERIVE, sources::TOOL_EXTRA] {
        for src in unit.iter().flat_map(|u| u.iter()) {
            if !sources::TOOL_SKIP.contains(src) {
                assert!(
                    tool.insert(src.to_string()),
                    "{src} is listed twice for the tool"
                );
            }
        }
    }
    assert_eq!(
        tool,
        on_disk(
            &["src", "src/expand", "src/read", "syntax", "tools"],
            &["bridge.cpp"]
        )
    );
}
