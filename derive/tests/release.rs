//! What the build script concludes from the release `rustc -vV` names alone, without a probe
//! compile: whether the error trait is in core (Rust 1.81 on), or that only a compile can tell;
//! and whether cargo takes the declarations of the cfgs.

#[allow(dead_code)]
#[path = "../build_cpp.rs"]
mod cpp;
#[allow(dead_code)]
#[path = "../build_probe.rs"]
mod probe;

#[test]
fn the_release_settles_core_error_where_it_can() {
    // (release, answer): None sends the build script to the probe compile.
    let rows = [
        ("1.95.0", Some(true)),
        ("1.81.0", Some(true)),
        ("1.80.1", Some(false)),
        ("1.65.0", Some(false)),
        ("1.81.0-beta.1", Some(true)),
        ("1.80.0-beta.7", Some(false)),
        ("1.96.0-beta", Some(true)),
        ("1.100.0", Some(true)),
        ("1.82.0-nightly", Some(true)),
        // The 1.81 nightlies got the trait in core partway through.
        ("1.81.0-nightly", None),
        ("1.80.0-nightly", Some(false)),
        ("1.85.0-dev", None),
        ("1.85.0-", None),
        ("2.0.0", None),
        ("1.x.0", None),
        ("1.81", None),
        ("", None),
    ];
    for (release, answer) in rows {
        let text = format!(
            "rustc {release} (59807616e 2026-04-14)\r\nbinary: rustc\r\n\
             host: x86_64-unknown-linux-gnu\r\nrelease: {release}\r\nLLVM version: 22.1.2\r\n"
        );
        assert_eq!(probe::core_error_by_release(&text), answer, "{release}");
    }
    assert_eq!(probe::core_error_by_release("rustc 1.95.0\n"), None);
}

// cargo before 1.80 warns about every `rustc-check-cfg` line; the compiler's release stands in for
// cargo's, and anything that does not read as an older release keeps the declarations.
#[test]
fn the_release_decides_whether_cfgs_are_declared() {
    let rows = [
        ("1.95.0", true),
        ("1.80.0", true),
        ("1.80.0-nightly", true),
        ("1.100.0", true),
        ("1.79.0", false),
        ("1.65.0", false),
        ("1.63.0", false),
        ("1.9.0", false),
        ("1.x.0", true),
        ("2.0.0", true),
        ("", true),
    ];
    for (release, answer) in rows {
        let text = format!("rustc {release}\nhost: x86_64-unknown-linux-gnu\nrelease: {release}\n");
        assert_eq!(probe::check_cfg_by_release(&text), answer, "{release}");
    }
    assert!(probe::check_cfg_by_release("rustc 1.63.0\n"));
}
