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
    #[ignore = "needs fix: issue point 1"]
    macro_built_message_from_caller: "macro_built/message_from_caller.rs";
    #[ignore = "needs fix: issue point 1"]
    macro_built_field_names_from_caller: "macro_built/field_names_from_caller.rs";
    #[ignore = "needs fix: issue point 1"]
    macro_built_source_name_from_caller: "macro_built/source_name_from_caller.rs";
    #[ignore = "needs fix: issue point 1"]
    macro_built_roles_from_caller: "macro_built/roles_from_caller.rs";
    #[ignore = "needs fix: issue point 1"]
    macro_built_transparent_from_caller: "macro_built/transparent_from_caller.rs";
    #[ignore = "needs fix: issue point 1"]
    formatter_named_field: "macro_built/formatter_field.rs";

    // #[deprecated] items and fields.
    #[ignore = "needs fix: issue point 2"]
    deprecated_items: "deprecated/items.rs";
    #[ignore = "needs fix: issue point 2"]
    deprecated_fields: "deprecated/fields.rs";

    // The bindings made for placeholders.
    bindings_plain_names: "bindings/plain_names.rs";
    #[ignore = "needs fix: issue point 3"]
    bindings_collisions: "bindings/collisions.rs";
    #[ignore = "needs fix: issue point 3"]
    bindings_non_ascii_raw: "bindings/non_ascii.rs";
    #[ignore = "needs fix: issue point 4"]
    placeholder_order_pathbuf: "order/pathbuf.rs";

    // Keyword-like field names.
    keywords_contextual_and_raw: "keywords/contextual.rs";
    edition_2015_keyword_placeholders: "edition2015/placeholders.rs" in "2015";
    #[ignore = "needs fix: issue point 5"]
    edition_2015_keyword_fields: "edition2015/keyword_fields.rs" in "2015";

    // Lifetime fragments.
    #[ignore = "needs fix: issue point 5b"]
    lifetime_fragments: "fragments/lifetimes.rs";
}
