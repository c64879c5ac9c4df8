//! Valid items build silently under `#![deny(warnings)]` and behave, however they are written:
//! built by `macro_rules!` with tokens from the caller and from the body, deprecated, with field
//! names that collide with the derive's bindings, with keyword-like names, with placeholders in
//! any order, and with lifetimes passed in as fragments. Each fixture under tests/fixture is a
//! program that rustc builds against this run's culprix and that checks its own Display text,
//! source chain and conversions.
// Needs a harness written for the current toolchain (OnceLock, Option::is_some_and and is_none_or:
// Rust 1.70 to 1.82): left out of the build with the oldest supported Rust (.ci/run).
#![cfg(not(culprix_oldest_rust))]

mod fixture;

macro_rules! fixtures {
    ($($(#[$attr:meta])* $name:ident: $path:literal $(in $edition:literal)?;)*) => {
        $(
            #[test]
            $(#[$attr])*
            fn $name() {
                fixture::check($path, fixtures!(@edition $($edition)?));
            }
        )*
    };
    (@edition) => { "2021" };
    (@edition $edition:literal) => { $edition };
}

fixtures! {
    // macro_rules!: every token from one side, then each kind of token from the other side.
    macro_built_one_side: "macro_built/one_side.rs";
    macro_built_message_from_caller: "macro_built/message_from_caller.rs";
    macro_built_field_names_from_caller: "macro_built/field_names_from_caller.rs";
    macro_built_source_name_from_caller: "macro_built/source_name_from_caller.rs";
    macro_built_roles_from_caller: "macro_built/roles_from_caller.rs";
    macro_built_transparent_from_caller: "macro_built/transparent_from_caller.rs";
    formatter_named_field: "macro_built/formatter_field.rs";
    // The format string names the width's field in the caller's context, where the formatting
    // macro's own capture would not see the field: the derive binds it.
    macro_built_width_from_caller: "macro_built/width_from_caller.rs";

    // A field named bare in the arguments, its name from the macro's caller or its body.
    macro_built_bare_names_from_caller: "macro_built/bare_names_from_caller.rs";
    macro_built_bare_names_from_caller_2015: "macro_built/bare_names_from_caller.rs" in "2015";

    // The rewritten arguments keep the user's edition: syntax only edition 2024 allows.
    edition_2024_let_chains: "editions/let_chains.rs" in "2024";

    // #[deprecated] items and fields.
    deprecated_items: "deprecated/items.rs";
    deprecated_fields: "deprecated/fields.rs";

    // The bindings made for placeholders.
    bindings_plain_names: "bindings/plain_names.rs";
    bindings_collisions: "bindings/collisions.rs";
    bindings_non_ascii_raw: "bindings/non_ascii.rs";
    bindings_raw_explicit_arguments: "bindings/raw_explicit_arguments.rs";
    bindings_raw_explicit_arguments_2015: "bindings/raw_explicit_arguments.rs" in "2015";
    placeholder_order_pathbuf: "order/pathbuf.rs";
    paths_shown_by_the_adapter: "paths/shown_by_the_adapter.rs";
    paths_shown_by_the_adapter_2015: "paths/shown_by_the_adapter.rs" in "2015";
    shorthand_in_operand_places: "shorthand/operand_places.rs";
    shorthand_in_operand_places_2015: "shorthand/operand_places.rs" in "2015";
    shorthand_in_operand_places_2024: "shorthand/operand_places.rs" in "2024";

    // Keyword-like field names.
    keywords_contextual_and_raw: "keywords/contextual.rs";
    edition_2015_keyword_placeholders: "edition2015/placeholders.rs" in "2015";
    edition_2015_keyword_fields: "edition2015/keyword_fields.rs" in "2015";
    // Only with the error member-access feature (a nightly or RUSTC_BOOTSTRAP=1 build of culprix)
    // does this item get a `provide` method, whose `::core` paths must resolve in 2015 too.
    edition_2015_optional_source_with_backtrace: "edition2015/optional_source_with_backtrace.rs" in "2015";

    // Lifetime fragments.
    lifetime_fragments: "fragments/lifetimes.rs";

    // Sources held by reference give the referenced error.
    reference_sources: "references/sources.rs";
    reference_sources_2015: "references/sources.rs" in "2015";
    reference_sources_2024: "references/sources.rs" in "2024";
}

/// In edition 2015 the derive's errors reach the user as in later editions: the message at the
/// offending tokens (of the item written out, and of one built by `macro_rules!`), not an error
/// about the path of the macro that carries it; and nothing else, since the fallback keeps the
/// items usable by the fixture's `main`. Each fixture gives the same errors in 2015 and 2021.
#[test]
fn edition_2015_derive_errors_reach_the_user() {
    const CASES: &[(&str, &[&str])] = &[
        (
            "edition2015_transparent_two_fields",
            &[
                "error: #[error(transparent)] requires exactly one field",
                "3:1",
                "error: #[error(transparent)] requires exactly one field",
                "8:5",
            ],
        ),
        (
            "edition2015_two_sources",
            &[
                "error: duplicate #[source] attribute",
                "8:5",
                "error: duplicate #[source] attribute",
                "17:43",
            ],
        ),
        (
            "edition2015_error_not_a_string",
            &[
                "error: expected string literal or `transparent`",
                "4:9",
                "error: expected string literal or `transparent`",
                "11:21",
            ],
        ),
        (
            "edition2015_variant_without_message",
            &[
                "error: missing #[error(\"...\")] display attribute",
                "8:5",
                // The variant's name comes from the macro's caller, its fields from the macro:
                // the error spans from one to the other, and starts at the fields in the macro.
                "error: missing #[error(\"...\")] display attribute",
                "19:21",
            ],
        ),
    ];
    let mut failures = Vec::new();
    for (name, expected) in CASES {
        let rel = format!("compile_fail/{name}.rs");
        for edition in ["2015", "2021"] {
            let stderr = fixture::build_fails(&rel, edition);
            // Each error's headline and the line:column it points at.
            let mut found: Vec<String> = Vec::new();
            for line in stderr.lines() {
                if line.starts_with("error") && !line.starts_with("error: aborting") {
                    found.push(line.to_string());
                } else if let Some(at) = line.trim_start().strip_prefix("--> ") {
                    if found.len() % 2 == 1 {
                        let position = at.rsplitn(3, ':').take(2).collect::<Vec<_>>();
                        found.push(format!("{}:{}", position[1], position[0]));
                    }
                }
            }
            if found != *expected {
                failures.push(format!(
                    "{rel} in edition {edition}: expected {expected:#?}\nrustc said:\n{stderr}"
                ));
            }
        }
    }
    assert!(failures.is_empty(), "{}", failures.join("\n"));
}
