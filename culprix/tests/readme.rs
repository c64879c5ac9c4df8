//! The README is the page of both packages too: its links must lead somewhere from a package,
//! where the repository's other files are not. Links within the page and to web addresses do;
//! paths of the repository are written as code instead.

#[test]
fn the_readme_links_only_within_itself_or_to_the_web() {
    // "README.md" in the package, "../README.md" in the workspace.
    let culprix = std::path::Path::new(env!("CARGO_MANIFEST_DIR"));
    let packaged = culprix.join("README.md");
    let path = if packaged.is_file() {
        packaged
    } else {
        culprix.join("../README.md")
    };
    let text = std::fs::read_to_string(&path)
        .unwrap_or_else(|e| panic!("reading {}: {e}", path.display()));
    let mut relative = Vec::new();
    for (n, line) in text.lines().enumerate() {
        for (at, _) in line.match_indices("](") {
            let target = &line[at + 2..];
            if !["#", "https://", "http://"]
                .iter()
                .any(|start| target.starts_with(start))
            {
                relative.push(format!("line {}: {line}", n + 1));
            }
        }
    }
    assert!(
        relative.is_empty(),
        "links that lead nowhere from a package:\n{}",
        relative.join("\n")
    );
}
