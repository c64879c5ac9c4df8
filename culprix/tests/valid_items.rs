//! Valid items build silently under `#![deny(warnings)]` and behave, however they are written:
//! built by `macro_rules!` with tokens from the caller and from the body, deprecated, with field
//! names that collide with the derive's bindings, with keyword-like names, with placeholders in
//! any order, and with lifetimes passed in as fragments. Each fixture under tests/fixture is a
//! program that rustc builds against this run's culprix and that checks its own Display text,
//! source chain and conversions.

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

    // Keyword-like field names.
    keywords_contextual_and_raw: "keywords/contextual.rs";
    edition_2015_keyword_placeholders: "edition2015/placeholders.rs" in "2015";
    edition_2015_keyword_fields: "edition2015/keyword_fields.rs" in "2015";
    // Only with the error member-access feature (a nightly or RUSTC_BOOTSTRAP=1 build of culprix)
    // does this item get a `provide` method, whose `::core` paths must resolve in 2015 too.
    edition_2015_optional_source_with_backtrace: "edition2015/optional_source_with_backtrace.rs" in "2015";

    // Lifetime fragments.
    lifetime_fragments: "fragments/lifetimes.rs";
}

/// In edition 2015 the derive's errors reach the user as in later editions: the message at the
/// offending attribute, not an error about the path of the macro that carries it.
#[test]
#[ignore = "needs fix: compile_error!'s path in edition 2015 (not in issue 13)"]
fn edition_2015_derive_errors_reach_the_user() {
    let stderr = fixture::build_fails("compile_fail/edition2015_transparent_two_fields.rs", "2015");
    let headlines: Vec<&str> = stderr.lines().filter(|l| l.starts_with("error")).collect();
    assert_eq!(
        headlines,
        [
            "error: #[error(transparent)] requires exactly one field",
            "error: #[error(transparent)] requires exactly one field",
            "error: aborting due to 2 previous errors",
        ],
        "{stderr}"
    );
}
