//! Random valid error types and the program that checks them: each item is drawn from a seed,
//! written out (plainly or through a `macro_rules!` macro), and its expected Display text, source
//! chain, conversions and backtrace are worked out here from the values the program puts in,
//! never by asking the derive.

use super::rng::Rng;
use super::values::{render, specs_for, FmtSpec, Kind, Op, Value, PLAIN_KINDS};
use std::collections::BTreeSet;
use std::fmt::Write as _;

/// Shapes of valid input that the derive still gets wrong; each can be left out of the items
/// (see tests/generated.rs).
#[derive(Clone, Copy, PartialEq, Eq, Debug)]
pub enum Feature {
    /// Macro-built items whose message, field names, role attributes or `transparent` come from
    /// the macro's caller while the rest is in its body.
    Crossing,
    /// A field named `__formatter`.
    Formatter,
    /// `#[deprecated]` items and fields.
    Deprecated,
    /// Bindings that collide: `r#type` beside `r_type`, an argument `_0` beside field 0, an
    /// argument `r_type` beside `r#type`, raw non-ASCII names.
    Collisions,
    /// A path field shown with `{p:?}` before `{p}`.
    PathOrder,
    /// Leading-dot arguments naming the edition-2015 identifiers `dyn`, `async`, `await`, `try`.
    Keywords2015,
    /// Lifetimes passed to a macro as `$lt:lifetime`.
    LifetimeFragments,
    /// Optional sources in edition 2015 when errors get a `provide` method.
    OptionalSource2015,
    /// A width or precision named after a field (`{x:>w$}`) in a message the macro's caller
    /// passes in.
    CrossingWidth,
    /// Items in modules without the prelude, beside modules named `culprix`, `std` and `core`,
    /// or beside local items and macros named like the prelude's; and, in edition 2015,
    /// `extern crate culprix;`.
    Scopes,
    /// Sources held by reference: `&'static Leaf`, `Option<&'static Leaf>`, `&'static dyn Error`.
    RefSources,
    /// Transparent items over an error with a backtrace, and `#[backtrace]` on a transparent
    /// field.
    TransparentBacktrace,
}

pub const FEATURES: &[(Feature, &str, &str)] = &[
    (Feature::Crossing, "crossing", "1"),
    (Feature::Formatter, "formatter", "1"),
    (Feature::Deprecated, "deprecated", "2"),
    (Feature::Collisions, "collisions", "3"),
    (Feature::PathOrder, "path-order", "4"),
    (Feature::Keywords2015, "keywords-2015", "5"),
    (Feature::LifetimeFragments, "lifetime-fragments", "5b"),
    (Feature::OptionalSource2015, "optional-source-2015", "-"),
    (Feature::CrossingWidth, "crossing-width", "1"),
    (Feature::Scopes, "scopes", "21"),
    (Feature::RefSources, "ref-sources", "21"),
    (Feature::TransparentBacktrace, "transparent-backtrace", "21"),
];

pub struct Config {
    pub features: Vec<Feature>,
    /// Whether generated errors offer their backtrace through `provide`.
    pub provide: bool,
}

impl Config {
    fn has(&self, f: Feature) -> bool {
        self.features.contains(&f)
    }
}

#[derive(Clone, Debug, PartialEq)]
enum Member {
    Named(String),
    Pos(usize),
}

impl Member {
    /// `.name` or `.0`, for a leading-dot argument.
    fn dot(&self) -> String {
        match self {
            Member::Named(n) => format!(".{n}"),
            Member::Pos(i) => format!(".{i}"),
        }
    }
}

#[derive(Clone, Copy, PartialEq, Debug)]
enum Role {
    Plain,
    /// `#[source]`
    Source,
    /// named `source`, no attribute
    SourceByName,
    /// `#[from]`
    From,
    /// `#[source] #[backtrace]`: the source, asked for the backtrace
    SourceBacktrace,
    /// `#[backtrace]`
    Backtrace,
    /// a `Backtrace` field without attribute
    BacktraceByType,
}

#[derive(Clone, Debug)]
struct Field {
    member: Member,
    kind: Kind,
    value: Value,
    /// The type parameter standing for the field's type, if the item is generic in it.
    param: Option<String>,
    role: Role,
    deprecated: bool,
    /// Written before the name: "", "pub " or "pub(crate) " (structs only).
    vis: &'static str,
    doc: bool,
    /// `#[backtrace]` on a transparent item's field.
    backtrace_attr: bool,
}

impl Field {
    /// A field with no role, parameter or attribute, holding a value of `kind`.
    fn plain(member: Member, kind: Kind, rng: &mut Rng) -> Field {
        Field {
            member,
            kind,
            value: kind.value(rng),
            param: None,
            role: Role::Plain,
            deprecated: false,
            vis: "",
            doc: false,
            backtrace_attr: false,
        }
    }
}

#[derive(Clone, Copy, PartialEq, Debug)]
enum Style {
    Unit,
    Named,
    Tuple,
}

#[derive(Clone, Debug)]
enum Target {
    Field(Member),
    /// `{}` or `{:options}`: the next explicit positional argument.
    Next(usize),
    /// `{name}` of an explicit named argument.
    Named(String),
}

#[derive(Clone, Debug)]
enum Piece {
    Lit(&'static str),
    Ph(Target, FmtSpec),
}

#[derive(Clone, Debug)]
enum ArgValue {
    Const(Value),
    Dot(Member, Op),
}

#[derive(Clone, Debug)]
struct Arg {
    text: String,
    value: ArgValue,
}

#[derive(Clone, Debug)]
struct Message {
    pieces: Vec<Piece>,
    positional: Vec<Arg>,
    named: Vec<(String, Arg)>,
    trailing_comma: bool,
    raw: bool,
}

#[derive(Clone, Debug)]
enum Body {
    Message(Message),
    Transparent,
    /// A variant that takes the enum's message.
    Inherit,
    /// A variant that takes the enum's `#[error(transparent)]`.
    InheritTransparent,
}

/// Whether a shape may, or must, be `#[error(transparent)]`.
#[derive(Clone, Copy, PartialEq, Debug)]
enum Transparency {
    No,
    May,
    Must,
}

#[derive(Clone, Debug)]
struct Shape {
    style: Style,
    fields: Vec<Field>,
    body: Body,
}

#[derive(Clone, Debug)]
struct Variant {
    name: String,
    shape: Shape,
}

#[derive(Clone, Debug)]
enum ItemBody {
    Struct(Shape),
    Enum {
        message: Option<Message>,
        /// `#[error(transparent)]` on the enum.
        transparent: bool,
        variants: Vec<Variant>,
    },
}

/// Which tokens a macro-built item takes from the macro's caller.
#[derive(Clone, Copy, Default, Debug)]
struct Holes {
    name: bool,
    types: bool,
    message: bool,
    field_names: bool,
    roles: bool,
    transparent: bool,
    lifetime: bool,
}

#[derive(Clone, Copy, Debug)]
enum Wrap {
    None,
    /// The whole item passed through a macro as token trees.
    Verbatim,
    Holes(Holes),
}

/// Where an item is written: at the crate root, or in a module of its own that holds beside it
/// what generated code must not trip over.
#[derive(Clone, Copy, PartialEq, Debug)]
enum Scope {
    Root,
    NoPrelude,
    ShadowingModules,
    ShadowingNames,
    NoPreludeShadowingModules,
}

impl Scope {
    /// What the module holds beside the item.
    fn header(self) -> &'static str {
        match self {
            Scope::Root => "",
            Scope::NoPrelude => "#![no_implicit_prelude]\n",
            Scope::ShadowingModules => "mod culprix {}\nmod std {}\nmod core {}\n",
            Scope::ShadowingNames => SHADOWING_NAMES,
            Scope::NoPreludeShadowingModules => {
                "#![no_implicit_prelude]\nmod culprix {}\nmod std {}\nmod core {}\n"
            }
        }
    }

    fn no_prelude(self) -> bool {
        matches!(self, Scope::NoPrelude | Scope::NoPreludeShadowingModules)
    }
}

/// Local items and macros named like the prelude's that generated code might name.
const SHADOWING_NAMES: &str = include_str!("../fixture/scopes/shadowing_names.rs");

#[derive(Clone, Debug)]
struct Item {
    name: String,
    scope: Scope,
    body: ItemBody,
    /// Type parameters with the concrete kinds the program uses.
    params: Vec<(String, Kind)>,
    /// Const parameters (`usize`) with the values the program uses.
    consts: Vec<(String, usize)>,
    /// Whether the type parameters carry a `Debug` bound, and whether in a where-clause.
    bounded: bool,
    where_clause: bool,
    lifetime: bool,
    deprecated: bool,
    doc: bool,
    wrap: Wrap,
}

impl Item {
    /// The module a scoped item is written in.
    fn module(&self) -> String {
        self.name.to_lowercase()
    }

    /// The item's path from the crate root.
    fn path(&self) -> String {
        match self.scope {
            Scope::Root => self.name.clone(),
            _ => format!("{}::{}", self.module(), self.name),
        }
    }
}

/// One seed's crate.
pub struct Program {
    pub edition: &'static str,
    pub source: String,
}

/// The crate for `seed`.
pub fn program(seed: u64, cfg: &Config) -> Program {
    let mut rng = Rng::new(seed);
    let edition = rng.pick(&["2015", "2018", "2021", "2021", "2021", "2024"]);
    let count = 3 + rng.below(4);
    let mut g = Gen {
        rng,
        // The draws of the later shapes come from a stream of their own, so that a seed's items
        // keep the earlier shapes they had.
        x: Rng::new(seed ^ 0x5C0_9E5),
        cfg,
        edition,
        leaves: BTreeSet::new(),
        traced: false,
    };
    let items: Vec<Item> = (0..count).map(|i| g.item(i)).collect();
    let mut out = String::new();
    let _ = writeln!(
        out,
        "// seed {seed}, edition {edition}: generated by culprix/tests/generated.rs\n\
         #![deny(warnings)]\n"
    );
    // Edition 2015 reaches `::culprix` through the crate root only.
    let scoped = items.iter().any(|i| i.scope != Scope::Root);
    if edition == "2015" && (scoped || (cfg.has(Feature::Scopes) && g.x.chance(50))) {
        out.push_str("extern crate culprix;\n\n");
    }
    out.push_str(PRELUDE);
    out.push('\n');
    let leaves: Vec<String> = g.leaves.iter().map(|k| format!("Leaf{k}")).collect();
    if !leaves.is_empty() {
        let _ = writeln!(out, "leaves!({});\n", leaves.join(" "));
    }
    if g.traced {
        out.push_str(TRACED);
    }
    let mut main = String::new();
    let mut rng = Rng::new(seed ^ 0x5EED);
    for item in &items {
        let text = write_item(item, &mut rng, edition);
        if item.scope == Scope::Root {
            out.push_str(&text);
        } else {
            let _ = write!(
                out,
                "mod {} {{\n{}{text}}}\n",
                item.module(),
                item.scope.header()
            );
        }
        out.push('\n');
        main.push_str(&check_item(item, cfg));
    }
    let _ = write!(
        out,
        "#[allow(deprecated, irrefutable_let_patterns)]\nfn main() {{\n{main}}}\n"
    );
    Program {
        edition,
        source: out,
    }
}

const PRELUDE: &str = r#"fn chain(e: &dyn std::error::Error) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut cur = e.source();
    while let Some(s) = cur {
        out.push(s.to_string());
        cur = s.source();
    }
    out
}

fn check(what: &str, e: &dyn std::error::Error, display: &str, chain_: &[&str]) {
    assert_eq!(e.to_string(), display, "Display of {}", what);
    assert_eq!(chain(e), chain_, "source chain of {}", what);
}

#[allow(unused_macros)]
macro_rules! leaves {
    ($($name:ident)*) => {$(
        #[allow(dead_code)]
        pub struct $name {
            msg: &'static str,
            next: Option<Box<$name>>,
        }

        #[allow(dead_code)]
        impl $name {
            pub fn chain(msgs: &[&'static str]) -> Self {
                let mut next = None;
                for msg in msgs[1..].iter().rev() {
                    next = Some(Box::new($name { msg: msg, next: next }));
                }
                $name { msg: msgs[0], next: next }
            }
        }

        impl std::fmt::Debug for $name {
            fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
                f.write_str(self.msg)
            }
        }

        impl std::fmt::Display for $name {
            fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
                f.write_str(self.msg)
            }
        }

        impl std::error::Error for $name {
            fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
                match self.next {
                    Some(ref next) => Some(&**next),
                    None => None,
                }
            }
        }
    )*};
}
"#;

/// An error with a backtrace of its own, for transparent items to wrap. Its backtrace is read
/// only by `provide`, which stable leaves out.
const TRACED: &str = r#"#[allow(dead_code)]
#[derive(culprix::Error, Debug)]
#[error("{msg}")]
pub struct Traced {
    msg: &'static str,
    backtrace: std::backtrace::Backtrace,
}

"#;

struct Gen<'c> {
    rng: Rng,
    /// The draws of the shapes added later (scopes, sources by reference, transparent
    /// backtraces), apart from `rng`.
    x: Rng,
    cfg: &'c Config,
    edition: &'static str,
    /// The leaf error types the items use.
    leaves: BTreeSet<u8>,
    /// Whether an item wraps `Traced`.
    traced: bool,
}

/// Field names every edition accepts.
const NAMES: &[&str] = &[
    "code",
    "path",
    "name",
    "count",
    "kind",
    "detail",
    "line",
    "size",
    "reason",
    "größe",
    "café",
    "union",
    "default",
    "auto",
    "raw",
    "safe",
    "macro_rules",
    "r#type",
    "r#match",
    "r#fn",
    "r#loop",
    "r#move",
    "r#ref",
    "r#struct",
    "r#impl",
    "r#where",
    "r#async",
    "r#await",
    "r#dyn",
    "r#try",
    "r#gen",
];

const WORDS_2015: &[&str] = &["dyn", "async", "await", "try"];
const ARG_NAMES: &[&str] = &["n", "extra", "value", "hint", "k"];
const LITS: &[&str] = &[
    "failed", " ", ": ", "at ", "/", "(", ")", "{", "}", "ünï", "—", "\"q\"", "tab\t", "nl\n",
    "\\", "#", "$", "100%",
];

fn unraw(name: &str) -> &str {
    name.strip_prefix("r#").unwrap_or(name)
}

impl Gen<'_> {
    fn item(&mut self, index: usize) -> Item {
        let wrap = self.wrap();
        let lifetime = self.rng.chance(30);
        let deprecated = self.cfg.has(Feature::Deprecated) && self.rng.chance(30);
        let scope = if self.cfg.has(Feature::Scopes) && self.x.chance(50) {
            self.x.pick(&[
                Scope::NoPrelude,
                Scope::ShadowingModules,
                Scope::ShadowingNames,
                Scope::NoPreludeShadowingModules,
            ])
        } else {
            Scope::Root
        };
        let mut item = Item {
            name: format!("Item{index}"),
            scope,
            body: ItemBody::Struct(Shape {
                style: Style::Unit,
                fields: Vec::new(),
                body: Body::Transparent,
            }),
            params: Vec::new(),
            consts: if self.rng.chance(15) {
                vec![("N0".into(), self.rng.below(10))]
            } else {
                Vec::new()
            },
            bounded: self.rng.chance(40),
            where_clause: self.rng.chance(50),
            lifetime,
            deprecated,
            doc: self.rng.chance(20),
            wrap,
        };
        let mut from_kinds: BTreeSet<String> = BTreeSet::new();
        item.body = if index == 0 || self.rng.chance(50) {
            ItemBody::Struct(self.shape(&mut item, false, Transparency::May, None, &mut from_kinds))
        } else {
            self.enum_body(&mut item)
        };
        // A lifetime parameter that no field uses would be an error.
        item.lifetime =
            shapes(&item.body).any(|s| s.fields.iter().any(|f| f.kind == Kind::BorrowedStr));
        item
    }

    fn wrap(&mut self) -> Wrap {
        match self.rng.below(10) {
            0..=4 => Wrap::None,
            5 => Wrap::Verbatim,
            _ => {
                let crossing = self.cfg.has(Feature::Crossing);
                let mut h = Holes {
                    name: true,
                    types: self.rng.chance(40),
                    ..Holes::default()
                };
                if crossing {
                    h.message = self.rng.chance(40);
                    h.field_names = self.rng.chance(40);
                    h.roles = self.rng.chance(40);
                    h.transparent = self.rng.chance(50);
                }
                h.lifetime = self.cfg.has(Feature::LifetimeFragments) && self.rng.chance(80);
                Wrap::Holes(h)
            }
        }
    }

    fn holes(item: &Item) -> Holes {
        match item.wrap {
            Wrap::Holes(h) => h,
            _ => Holes::default(),
        }
    }

    fn enum_body(&mut self, item: &mut Item) -> ItemBody {
        let n = if self.rng.chance(5) {
            0
        } else {
            1 + self.rng.below(4)
        };
        // An enum-level message over a field every variant that takes it declares.
        let common = (n > 0 && self.rng.chance(30)).then(|| {
            let kind = self
                .rng
                .pick(&[Kind::U32, Kind::Str, Kind::Char, Kind::I32]);
            let member = Member::Named(self.rng.pick(&["code", "detail", "r#type"]).into());
            Field::plain(member, kind, &mut self.rng)
        });
        let message = match &common {
            Some(f) => Some(self.message(item, Style::Named, std::slice::from_ref(f))),
            None if n == 0 && self.rng.chance(50) => Some(self.message(item, Style::Unit, &[])),
            None => None,
        };
        // Or `#[error(transparent)]` for every variant without a message of its own.
        let transparent = n > 0 && message.is_none() && self.rng.chance(15);
        let mut from_kinds: BTreeSet<String> = BTreeSet::new();
        let mut variants = Vec::new();
        for v in 0..n {
            let shape = match &common {
                Some(f) if self.rng.chance(60) => {
                    let mut f = f.clone();
                    f.value = f.kind.value(&mut self.rng);
                    f.deprecated = self.cfg.has(Feature::Deprecated) && self.rng.chance(15);
                    let mut shape =
                        self.shape(item, true, Transparency::No, Some(f), &mut from_kinds);
                    shape.body = Body::Inherit;
                    shape
                }
                _ if transparent && self.rng.chance(60) => {
                    let mut shape =
                        self.shape(item, true, Transparency::Must, None, &mut from_kinds);
                    shape.body = Body::InheritTransparent;
                    shape
                }
                _ if transparent => self.shape(item, true, Transparency::No, None, &mut from_kinds),
                _ => {
                    let t = if common.is_none() {
                        Transparency::May
                    } else {
                        Transparency::No
                    };
                    self.shape(item, true, t, None, &mut from_kinds)
                }
            };
            variants.push(Variant {
                name: format!("V{v}"),
                shape,
            });
        }
        ItemBody::Enum {
            message,
            transparent,
            variants,
        }
    }

    fn field_name(&mut self, taken: &mut BTreeSet<String>) -> String {
        loop {
            let mut name = self.rng.pick(NAMES).to_string();
            if self.edition == "2015" && self.rng.chance(20) {
                name = self.rng.pick(WORDS_2015).to_string();
            }
            if self.cfg.has(Feature::Formatter) && self.rng.chance(4) {
                name = "__formatter".into();
            }
            if self.cfg.has(Feature::Collisions) && self.rng.chance(4) {
                name = "r#größe".into();
            }
            if name == "gen" && self.edition == "2024" {
                continue;
            }
            if taken.insert(unraw(&name).to_string()) {
                return name;
            }
        }
    }

    /// A struct's body or a variant's. `common` is the enum's message field that an inheriting
    /// variant declares first; `from_kinds` the leaf kinds other variants convert from.
    fn shape(
        &mut self,
        item: &mut Item,
        in_enum: bool,
        transparency: Transparency,
        common: Option<Field>,
        from_kinds: &mut BTreeSet<String>,
    ) -> Shape {
        let is_struct = !in_enum;
        let pattern = self.rng.below(10);
        let transparent = transparency == Transparency::Must
            || (transparency == Transparency::May && common.is_none() && pattern >= 8);
        // A conversion allows no field beside the source but a backtrace.
        let from = common.is_none()
            && ((!transparent && (6..8).contains(&pattern))
                || (transparent && self.rng.chance(30)));
        let source = !transparent && (4..6).contains(&pattern);
        let mut style = if common.is_some() {
            Style::Named
        } else {
            self.rng.pick(&[
                Style::Unit,
                Style::Named,
                Style::Named,
                Style::Tuple,
                Style::Tuple,
            ])
        };
        if style == Style::Unit && (transparent || from || source) {
            style = Style::Tuple;
        }
        let mut fields: Vec<Field> = common.into_iter().collect();
        let mut specs: Vec<(Kind, Role)> = Vec::new();
        if transparent || from || source {
            let mut kind = self.error_kind(from, transparent, from_kinds);
            if transparent
                && self.cfg.has(Feature::TransparentBacktrace)
                && self.x.chance(40)
                && (!from || from_kinds.insert("Traced".into()))
            {
                kind = Kind::Traced;
            }
            let role = if from {
                Role::From
            } else if transparent {
                Role::Plain
            } else if style == Style::Named && self.rng.chance(30) {
                Role::SourceByName
            } else if matches!(kind, Kind::Leaf(_)) && self.rng.chance(15) {
                Role::SourceBacktrace
            } else {
                Role::Source
            };
            specs.push((kind, role));
        }
        if !transparent {
            let plain = if from || style == Style::Unit {
                0
            } else {
                self.rng.below(4)
            };
            for _ in 0..plain {
                let kind = if item.lifetime && self.rng.chance(40) {
                    Kind::BorrowedStr
                } else {
                    self.rng.pick(PLAIN_KINDS)
                };
                specs.push((kind, Role::Plain));
            }
            if (from || source) && self.rng.chance(35) && specs[0].1 != Role::SourceBacktrace {
                let (kind, role) = self.rng.pick(&[
                    (Kind::Backtrace, Role::Backtrace),
                    (Kind::Backtrace, Role::BacktraceByType),
                    (Kind::OptBacktrace, Role::Backtrace),
                ]);
                specs.push((kind, role));
            }
            let len = specs.len();
            if len > 1 {
                // Any order of fields is valid.
                for i in (1..len).rev() {
                    specs.swap(i, self.rng.below(i + 1));
                }
            }
        }
        let mut taken: BTreeSet<String> = fields
            .iter()
            .filter_map(|f| match &f.member {
                Member::Named(n) => Some(unraw(n).to_string()),
                Member::Pos(_) => None,
            })
            .collect();
        taken.insert("source".into());
        taken.insert("backtrace".into());
        for (kind, role) in specs {
            let member = match style {
                Style::Tuple => Member::Pos(fields.len()),
                _ if role == Role::SourceByName => Member::Named("source".into()),
                _ if role == Role::BacktraceByType && self.rng.chance(50) => {
                    Member::Named("backtrace".into())
                }
                _ => Member::Named(self.field_name(&mut taken)),
            };
            let param = self.param(item, kind, role, is_struct);
            match kind {
                Kind::Leaf(k) | Kind::OptLeaf(k) | Kind::RefLeaf(k) | Kind::OptRefLeaf(k) => {
                    self.leaves.insert(k);
                }
                Kind::BoxDyn | Kind::RefDyn(_) => {
                    self.leaves.insert(0);
                }
                Kind::Traced => self.traced = true,
                _ => {}
            }
            let backtrace_attr =
                transparent && self.cfg.has(Feature::TransparentBacktrace) && self.x.chance(40);
            fields.push(Field {
                member,
                kind,
                value: kind.value(&mut self.rng),
                param,
                role,
                deprecated: self.cfg.has(Feature::Deprecated) && self.rng.chance(15),
                vis: self.rng.pick(&["", "pub ", "pub(crate) "]),
                doc: self.rng.chance(15),
                backtrace_attr,
            });
        }
        if self.cfg.has(Feature::Collisions)
            && style == Style::Named
            && !transparent
            && !from
            && self.rng.chance(25)
        {
            // `r#x` beside `r_x`.
            let word = self.rng.pick(&["type", "match", "loop"]);
            if taken.insert(word.to_string()) && taken.insert(format!("r_{word}")) {
                for name in [format!("r#{word}"), format!("r_{word}")] {
                    let kind = self.rng.pick(&[Kind::U8, Kind::Str, Kind::Char]);
                    fields.push(Field::plain(Member::Named(name), kind, &mut self.rng));
                }
            }
        }
        let body = if transparent {
            Body::Transparent
        } else {
            Body::Message(self.message(item, style, &fields))
        };
        Shape {
            style,
            fields,
            body,
        }
    }

    fn error_kind(
        &mut self,
        from: bool,
        transparent: bool,
        from_kinds: &mut BTreeSet<String>,
    ) -> Kind {
        loop {
            let kind = match self.rng.below(6) {
                0 => Kind::BoxDyn,
                1 if !from
                    && !transparent
                    && (self.edition != "2015"
                        || !self.cfg.provide
                        || self.cfg.has(Feature::OptionalSource2015)) =>
                {
                    Kind::OptLeaf(u8::try_from(self.rng.below(4)).expect("small"))
                }
                _ => Kind::Leaf(u8::try_from(self.rng.below(4)).expect("small")),
            };
            let kind = self.by_reference(kind);
            // One conversion per source type.
            let key = match kind {
                Kind::RefDyn(_) => "&dyn".to_string(),
                k => k.ty("'static"),
            };
            if !from || from_kinds.insert(key) {
                return kind;
            }
        }
    }

    /// A source kind held by reference instead, sometimes.
    fn by_reference(&mut self, kind: Kind) -> Kind {
        if !self.cfg.has(Feature::RefSources) || !self.x.chance(35) {
            return kind;
        }
        match kind {
            Kind::Leaf(k) => match self.x.below(4) {
                0 => Kind::RefDyn(true),
                1 => Kind::RefDyn(false),
                _ => Kind::RefLeaf(k),
            },
            Kind::OptLeaf(k) => Kind::OptRefLeaf(k),
            k => k,
        }
    }

    /// Makes the item generic over the field's type, sometimes.
    fn param(
        &mut self,
        item: &mut Item,
        kind: Kind,
        role: Role,
        is_struct: bool,
    ) -> Option<String> {
        let generic = match (kind, role) {
            (Kind::Leaf(_), Role::From) => is_struct,
            (Kind::Leaf(_), Role::Source | Role::Plain | Role::SourceByName) => true,
            (Kind::Path | Kind::BorrowedStr | Kind::Backtrace | Kind::OptBacktrace, _) => false,
            (Kind::BoxDyn | Kind::OptLeaf(_) | Kind::Leaf(_), _) => false,
            // A parameter standing for a reference would be the source itself.
            (Kind::RefLeaf(_) | Kind::OptRefLeaf(_) | Kind::RefDyn(_) | Kind::Traced, _) => false,
            (_, Role::Plain) => true,
            _ => false,
        };
        if !generic || !self.rng.chance(20) {
            return None;
        }
        let name = format!("T{}", item.params.len());
        item.params.push((name.clone(), kind));
        Some(name)
    }

    /// A display attribute over `fields`.
    fn message(&mut self, item: &Item, style: Style, fields: &[Field]) -> Message {
        let holes = Self::holes(item);
        // The formatting macro looks a width's field up where the string was written.
        let width_ok = !holes.message || self.cfg.has(Feature::CrossingWidth);
        let shown: Vec<&Field> = fields
            .iter()
            .filter(|f| {
                !matches!(
                    f.kind,
                    Kind::Backtrace | Kind::OptBacktrace | Kind::OptLeaf(_) | Kind::OptRefLeaf(_)
                )
            })
            .collect();
        let dottable: Vec<&Field> = fields
            .iter()
            .filter(|f| f.param.is_none() && !Op::for_kind(f.kind).is_empty())
            .filter(|f| {
                self.cfg.has(Feature::Keywords2015)
                    || !matches!(&f.member, Member::Named(n) if WORDS_2015.contains(&n.as_str()))
            })
            .collect();

        let mut positional = Vec::new();
        for _ in 0..self.rng.below(3) {
            positional.push(self.arg(&dottable, &item.consts, item.scope.no_prelude()));
        }
        let mut named: Vec<(String, Arg)> = Vec::new();
        for _ in 0..self.rng.below(3) {
            let plain_fields: Vec<&str> = fields
                .iter()
                .filter_map(|f| match &f.member {
                    Member::Named(n)
                        if f.param.is_none() && !n.starts_with("r#") && n.is_ascii() =>
                    {
                        Some(n.as_str())
                    }
                    _ => None,
                })
                .collect();
            let name = if !plain_fields.is_empty() && self.rng.chance(25) {
                // The argument takes the place of the field of the same name.
                self.rng.pick(&plain_fields).to_string()
            } else {
                self.rng.pick(ARG_NAMES).to_string()
            };
            if !named.iter().any(|(n, _)| *n == name) {
                named.push((
                    name,
                    self.arg(&dottable, &item.consts, item.scope.no_prelude()),
                ));
            }
        }
        if self.cfg.has(Feature::Collisions) && self.rng.chance(30) {
            let extra = match style {
                Style::Tuple if !fields.is_empty() => Some("_0".to_string()),
                _ => fields.iter().find_map(|f| match &f.member {
                    Member::Named(n) if n.starts_with("r#") && n[2..].is_ascii() => {
                        Some(format!("r_{}", &n[2..]))
                    }
                    _ => None,
                }),
            };
            if let Some(name) = extra {
                if !named.iter().any(|(n, _)| *n == name)
                    && !fields
                        .iter()
                        .any(|f| f.member == Member::Named(name.clone()))
                {
                    named.push((name, self.arg(&[], &[], false)));
                }
            }
        }

        // The placeholders, in random order; `{}` take the positional arguments in turn.
        let mut slots: Vec<Piece> = Vec::new();
        for (i, _) in positional.iter().enumerate() {
            slots.push(Piece::Ph(Target::Next(i), FmtSpec::Plain));
        }
        for (name, _) in &named {
            slots.push(Piece::Ph(Target::Named(name.clone()), FmtSpec::Plain));
        }
        let field_phs = if shown.is_empty() {
            0
        } else {
            self.rng.below(4)
        };
        for _ in 0..field_phs {
            let f = self.rng.pick(&shown);
            slots.push(Piece::Ph(Target::Field(f.member.clone()), FmtSpec::Plain));
        }
        for _ in 0..self.rng.below(4) {
            slots.push(Piece::Lit(self.rng.pick(LITS)));
        }
        for i in (1..slots.len()).rev() {
            slots.swap(i, self.rng.below(i + 1));
        }
        let mut next = 0;
        for piece in &mut slots {
            if let Piece::Ph(Target::Next(i), _) = piece {
                *i = next;
                next += 1;
            }
        }
        let mut msg = Message {
            pieces: slots,
            positional,
            named,
            trailing_comma: self.rng.chance(15),
            raw: self.rng.chance(20),
        };
        // Specs, now that every placeholder's value is known.
        let usize_fields: Vec<(String, usize)> = fields
            .iter()
            .filter_map(|f| match (&f.member, &f.value, f.param.is_none()) {
                (Member::Named(n), Value::Usize(v), true)
                    if !n.starts_with("r#")
                        && n.is_ascii()
                        && !msg.named.iter().any(|(a, _)| a == n) =>
                {
                    Some((n.clone(), *v))
                }
                _ => None,
            })
            .collect();
        let values: Vec<(Value, bool)> = msg
            .pieces
            .iter()
            .map(|p| match p {
                Piece::Ph(t, _) => (resolve(&msg, t, fields), matches!(t, Target::Field(_))),
                Piece::Lit(_) => (Value::Bool(false), false),
            })
            .collect();
        for (piece, (value, is_field)) in msg.pieces.iter_mut().zip(values) {
            if let Piece::Ph(_, fmt_spec) = piece {
                let mut options = specs_for(&value, is_field);
                if width_ok && !usize_fields.is_empty() && self.rng.chance(40) {
                    let (name, w) = usize_fields[self.rng.below(usize_fields.len())].clone();
                    let s = if self.rng.chance(50) {
                        FmtSpec::Width(self.rng.pick(&['>', '<']), name, w)
                    } else {
                        FmtSpec::Precision(name, w)
                    };
                    if render(&s, &value, is_field).is_some() {
                        options = vec![s];
                    }
                }
                *fmt_spec = options[self.rng.below(options.len())].clone();
            }
        }
        if self.cfg.has(Feature::PathOrder) && self.rng.chance(40) {
            // A path shown with `{p:?}` first, then with `{p}`.
            let path = fields.iter().find(|f| {
                f.kind == Kind::Path
                    && match &f.member {
                        Member::Named(n) => !msg.named.iter().any(|(a, _)| a == n),
                        Member::Pos(_) => true,
                    }
            });
            if let Some(f) = path {
                let m = Target::Field(f.member.clone());
                msg.pieces.insert(0, Piece::Ph(m.clone(), FmtSpec::Plain));
                msg.pieces.insert(0, Piece::Ph(m, FmtSpec::Fixed("?")));
            }
        }
        if !self.cfg.has(Feature::PathOrder) {
            // A path shown with `{p:?}` before `{p}`: show it with `{p:?}` throughout.
            let mut first: Vec<(Member, bool)> = Vec::new();
            for piece in &mut msg.pieces {
                if let Piece::Ph(Target::Field(m), fmt_spec) = piece {
                    let is_path = fields
                        .iter()
                        .any(|f| f.member == *m && f.kind == Kind::Path);
                    if !is_path {
                        continue;
                    }
                    match first.iter().find(|(f, _)| f == m) {
                        Some((_, true)) => *fmt_spec = FmtSpec::Fixed("?"),
                        Some((_, false)) => {}
                        None => first.push((m.clone(), fmt_spec.is_debug())),
                    }
                }
            }
        }
        msg
    }

    /// An argument of a display attribute; `no_prelude`: in a module without the prelude, where
    /// a trait's method is called by its path.
    fn arg(&mut self, dottable: &[&Field], consts: &[(String, usize)], no_prelude: bool) -> Arg {
        if !consts.is_empty() && self.rng.chance(20) {
            let (name, v) = &consts[self.rng.below(consts.len())];
            return Arg {
                text: name.clone(),
                value: ArgValue::Const(Value::Usize(*v)),
            };
        }
        if !dottable.is_empty() && self.rng.chance(65) {
            let f = self.rng.pick(dottable);
            let op = self.rng.pick(Op::for_kind(f.kind));
            let text = if no_prelude && op == Op::ToString {
                format!("::std::string::ToString::to_string(&{})", f.member.dot())
            } else {
                op.text(&f.member.dot())
            };
            return Arg {
                text,
                value: ArgValue::Dot(f.member.clone(), op),
            };
        }
        let (text, value) = match self.rng.below(6) {
            0 => ("7", Value::I32(7)),
            1 => ("1 + 2", Value::I32(3)),
            2 => ("\"lit\"", Value::Str("lit")),
            3 => ("'z'", Value::Char('z')),
            4 => ("true", Value::Bool(true)),
            _ => ("2.5", Value::F64(2.5)),
        };
        Arg {
            text: text.into(),
            value: ArgValue::Const(value),
        }
    }
}

fn shapes(body: &ItemBody) -> Box<dyn Iterator<Item = &Shape> + '_> {
    match body {
        ItemBody::Struct(s) => Box::new(std::iter::once(s)),
        ItemBody::Enum { variants, .. } => Box::new(variants.iter().map(|v| &v.shape)),
    }
}

fn field<'a>(fields: &'a [Field], m: &Member) -> &'a Field {
    fields
        .iter()
        .find(|f| f.member == *m)
        .unwrap_or_else(|| panic!("no field {m:?}"))
}

fn arg_value(a: &Arg, fields: &[Field]) -> Value {
    match &a.value {
        ArgValue::Const(v) => v.clone(),
        ArgValue::Dot(m, op) => op.apply(&field(fields, m).value),
    }
}

/// The value a placeholder shows.
fn resolve(msg: &Message, t: &Target, fields: &[Field]) -> Value {
    match t {
        // A named argument of the field's own name takes its place.
        Target::Field(Member::Named(n)) => match msg.named.iter().find(|(a, _)| a == n) {
            Some((_, a)) => arg_value(a, fields),
            None => field(fields, &Member::Named(n.clone())).value.clone(),
        },
        Target::Field(m) => field(fields, m).value.clone(),
        Target::Next(i) => arg_value(&msg.positional[*i], fields),
        Target::Named(n) => {
            let (_, a) = msg
                .named
                .iter()
                .find(|(a, _)| a == n)
                .expect("named argument");
            arg_value(a, fields)
        }
    }
}

impl Message {
    fn expected(&self, fields: &[Field]) -> String {
        let mut out = String::new();
        for piece in &self.pieces {
            match piece {
                Piece::Lit(s) => out.push_str(s),
                Piece::Ph(t, fmt_spec) => {
                    let value = resolve(self, t, fields);
                    let is_field = matches!(t, Target::Field(_));
                    let shown = render(fmt_spec, &value, is_field)
                        .unwrap_or_else(|| panic!("{fmt_spec:?} cannot show {value:?}"));
                    out.push_str(&shown);
                }
            }
        }
        out
    }

    /// The format string literal and the arguments after it, as written in `#[error(...)]`.
    fn text(&self) -> (String, String) {
        let mut value = String::new();
        for piece in &self.pieces {
            match piece {
                Piece::Lit(s) => value.push_str(&s.replace('{', "{{").replace('}', "}}")),
                Piece::Ph(t, fmt_spec) => {
                    let name = match t {
                        Target::Field(Member::Named(n)) => n.clone(),
                        Target::Field(Member::Pos(i)) => i.to_string(),
                        Target::Next(_) => String::new(),
                        Target::Named(n) => n.clone(),
                    };
                    let _ = write!(value, "{{{name}{}}}", fmt_spec.text());
                }
            }
        }
        let literal = if self.raw && !value.contains('"') && !value.contains('\\') {
            format!("r\"{value}\"")
        } else if self.raw && !value.contains("\"#") && !value.contains('\\') {
            format!("r#\"{value}\"#")
        } else {
            let mut s = String::from("\"");
            for c in value.chars() {
                match c {
                    '"' => s.push_str("\\\""),
                    '\\' => s.push_str("\\\\"),
                    '\n' => s.push_str("\\n"),
                    '\t' => s.push_str("\\t"),
                    c => s.push(c),
                }
            }
            s.push('"');
            s
        };
        let mut args = String::new();
        for a in &self.positional {
            let _ = write!(args, ", {}", a.text);
        }
        for (n, a) in &self.named {
            let _ = write!(args, ", {n} = {}", a.text);
        }
        if self.trailing_comma && !args.is_empty() {
            args.push(',');
        }
        (literal, args)
    }
}

/// Writes an item's source, with the tokens a macro takes from its caller replaced by the
/// macro's variables.
struct Out<'r> {
    holes: Holes,
    /// The crate's edition, when the item's paths are written from a crate root.
    rooted: Option<&'static str>,
    /// (matcher, value) of each macro variable.
    vars: Vec<(String, String)>,
    lifetime_var: Option<usize>,
    rng: &'r mut Rng,
}

impl Out<'_> {
    fn var(&mut self, matcher: &str, value: String) -> String {
        let n = self.vars.len();
        let (pattern, use_) = match matcher {
            "tts" => (format!("[$($h{n}:tt)*]"), format!("$($h{n})*")),
            m => (format!("$h{n}:{m}"), format!("$h{n}")),
        };
        let value = if matcher == "tts" {
            format!("[{value}]")
        } else {
            value
        };
        self.vars.push((pattern, value));
        use_
    }

    fn name(&mut self, name: &str) -> String {
        if self.holes.name {
            self.var("ident", name.into())
        } else {
            name.into()
        }
    }

    fn lifetime(&mut self) -> String {
        if !self.holes.lifetime {
            return "'a".into();
        }
        if let Some(n) = self.lifetime_var {
            return format!("$h{n}");
        }
        self.lifetime_var = Some(self.vars.len());
        self.var("lifetime", "'a".into())
    }

    fn field_name(&mut self, name: &str) -> String {
        if self.holes.field_names {
            self.var("ident", name.into())
        } else {
            name.into()
        }
    }

    fn ty(&mut self, ty: String) -> String {
        if self.holes.types {
            self.var("ty", ty)
        } else {
            ty
        }
    }

    fn role(&mut self, role: &str) -> String {
        if !self.holes.roles {
            return format!("#[{role}] ");
        }
        if self.rng.chance(50) {
            format!("#[{}] ", self.var("ident", role.into()))
        } else {
            format!("#[{}] ", self.var("meta", role.into()))
        }
    }

    fn display(&mut self, msg: &Message) -> String {
        let (literal, args) = msg.text();
        if !self.holes.message {
            return format!("#[error({literal}{args})]");
        }
        if args.is_empty() && self.rng.chance(50) {
            return format!("#[error({})]", self.var("literal", literal));
        }
        if self.rng.chance(50) {
            let lit = self.var("literal", literal);
            let rest = self.var("tts", args);
            return format!("#[error({lit} {rest})]");
        }
        format!("#[error({})]", self.var("tts", format!("{literal}{args}")))
    }

    fn transparent(&mut self) -> String {
        if self.holes.transparent {
            let m = if self.rng.chance(50) { "ident" } else { "tt" };
            format!("#[error({})]", self.var(m, "transparent".into()))
        } else {
            "#[error(transparent)]".into()
        }
    }
}

fn write_fields(out: &mut Out, shape: &Shape, is_struct: bool) -> String {
    let mut s = String::new();
    let lifetime = if shape.fields.iter().any(|f| f.kind == Kind::BorrowedStr) {
        out.lifetime()
    } else {
        String::new()
    };
    let mut parts = Vec::new();
    for f in &shape.fields {
        let mut p = String::new();
        if f.doc {
            p.push_str("#[doc = \"a field\"] ");
        }
        if f.deprecated {
            p.push_str("#[deprecated] ");
        }
        match f.role {
            Role::Source => p.push_str(&out.role("source")),
            Role::From => p.push_str(&out.role("from")),
            Role::Backtrace => p.push_str(&out.role("backtrace")),
            Role::SourceBacktrace => {
                p.push_str(&out.role("source"));
                p.push_str(&out.role("backtrace"));
            }
            Role::Plain | Role::SourceByName | Role::BacktraceByType => {}
        }
        if f.backtrace_attr {
            p.push_str(&out.role("backtrace"));
        }
        let ty = match &f.param {
            Some(t) => t.clone(),
            None => f.kind.ty_in(&lifetime, out.rooted),
        };
        // The program builds scoped structs from outside their module.
        let vis = match (f.vis, out.rooted) {
            ("", Some(_)) => "pub(crate) ",
            (vis, _) => vis,
        };
        // A type that holds the macro's lifetime variable stays in the body.
        let ty = if ty.contains('$') { ty } else { out.ty(ty) };
        match &f.member {
            Member::Named(n) => {
                let n = if n == "source" || n == "backtrace" {
                    n.clone()
                } else {
                    out.field_name(n)
                };
                let vis = if is_struct { vis } else { "" };
                let _ = write!(p, "{vis}{n}: {ty}");
            }
            Member::Pos(_) => {
                let vis = if is_struct { vis } else { "" };
                let _ = write!(p, "{vis}{ty}");
            }
        }
        parts.push(p);
    }
    match shape.style {
        Style::Unit => {}
        Style::Named => {
            let _ = write!(s, "{{ {} }}", parts.join(", "));
        }
        Style::Tuple => {
            let _ = write!(s, "({})", parts.join(", "));
        }
    }
    s
}

fn write_item(item: &Item, rng: &mut Rng, edition: &'static str) -> String {
    let holes = match item.wrap {
        Wrap::Holes(h) => h,
        _ => Holes::default(),
    };
    let rooted = (item.scope != Scope::Root).then_some(edition);
    let mut out = Out {
        holes,
        rooted,
        vars: Vec::new(),
        lifetime_var: None,
        rng,
    };
    let mut text = String::new();
    if item.doc {
        text.push_str("/// An error.\n");
    }
    if item.deprecated {
        text.push_str("#[deprecated]\n");
    }
    let debug = if rooted.is_some() {
        text.push_str("#[derive(::culprix::Error, ::std::fmt::Debug)]\n");
        "::std::fmt::Debug"
    } else {
        text.push_str("#[derive(culprix::Error, Debug)]\n");
        "std::fmt::Debug"
    };
    let name = out.name(&item.name);
    let mut generics = Vec::new();
    if item.lifetime {
        generics.push(out.lifetime());
    }
    let inline = item.bounded && !item.where_clause;
    generics.extend(item.params.iter().map(|(p, _)| {
        if inline {
            format!("{p}: {debug}")
        } else {
            p.clone()
        }
    }));
    generics.extend(item.consts.iter().map(|(c, _)| format!("const {c}: usize")));
    let generics = if generics.is_empty() {
        String::new()
    } else {
        format!("<{}>", generics.join(", "))
    };
    let where_clause = if item.bounded && item.where_clause && !item.params.is_empty() {
        let preds: Vec<String> = item
            .params
            .iter()
            .map(|(p, _)| format!("{p}: {debug}"))
            .collect();
        format!(" where {}", preds.join(", "))
    } else {
        String::new()
    };
    match &item.body {
        ItemBody::Struct(shape) => {
            match &shape.body {
                Body::Message(m) => {
                    let d = out.display(m);
                    let _ = writeln!(text, "{d}");
                }
                Body::Transparent => {
                    let t = out.transparent();
                    let _ = writeln!(text, "{t}");
                }
                Body::Inherit | Body::InheritTransparent => unreachable!(),
            }
            let body = write_fields(&mut out, shape, true);
            let _ = match shape.style {
                Style::Named => writeln!(text, "pub struct {name}{generics}{where_clause} {body}"),
                Style::Tuple => writeln!(text, "pub struct {name}{generics}{body}{where_clause};"),
                Style::Unit => writeln!(text, "pub struct {name}{generics}{where_clause};"),
            };
        }
        ItemBody::Enum {
            message,
            transparent,
            variants,
        } => {
            if let Some(m) = message {
                let d = out.display(m);
                let _ = writeln!(text, "{d}");
            }
            if *transparent {
                let t = out.transparent();
                let _ = writeln!(text, "{t}");
            }
            let _ = writeln!(text, "pub enum {name}{generics}{where_clause} {{");
            for v in variants {
                match &v.shape.body {
                    Body::Message(m) => {
                        let d = out.display(m);
                        let _ = writeln!(text, "    {d}");
                    }
                    Body::Transparent => {
                        let t = out.transparent();
                        let _ = writeln!(text, "    {t}");
                    }
                    Body::Inherit | Body::InheritTransparent => {}
                }
                let body = write_fields(&mut out, &v.shape, false);
                let sep = if v.shape.style == Style::Named {
                    " "
                } else {
                    ""
                };
                let _ = writeln!(text, "    {}{sep}{body},", v.name);
            }
            text.push_str("}\n");
        }
    }
    let macro_name = format!("make_{}", item.name.to_lowercase());
    match item.wrap {
        Wrap::None => text,
        Wrap::Verbatim => format!(
            "macro_rules! {macro_name} {{\n    ($($t:tt)*) => {{ $($t)* }};\n}}\n\
             {macro_name}! {{\n{text}}}\n"
        ),
        Wrap::Holes(_) => {
            let matchers: Vec<&str> = out.vars.iter().map(|(m, _)| m.as_str()).collect();
            let values: Vec<&str> = out.vars.iter().map(|(_, v)| v.as_str()).collect();
            format!(
                "macro_rules! {macro_name} {{\n    ({}) => {{\n{text}    }};\n}}\n\
                 {macro_name}!({});\n",
                matchers.join(", "),
                values.join(", ")
            )
        }
    }
}

/// The type of the item as the program names it: `Item<'static, u8, Leaf1>`.
fn annotated(item: &Item) -> String {
    let mut args = Vec::new();
    if item.lifetime {
        args.push("'static".to_string());
    }
    args.extend(item.params.iter().map(|(_, k)| k.ty("'static")));
    args.extend(item.consts.iter().map(|(_, v)| v.to_string()));
    if args.is_empty() {
        item.path()
    } else {
        format!("{}<{}>", item.path(), args.join(", "))
    }
}

/// The expression that builds a shape's value, with `from` standing for the source when the
/// value comes from a conversion.
fn construct(path: &str, shape: &Shape) -> String {
    let value = |f: &Field| f.value.expr(f.kind);
    match shape.style {
        Style::Unit => path.to_string(),
        Style::Tuple => {
            let vs: Vec<String> = shape.fields.iter().map(value).collect();
            format!("{path}({})", vs.join(", "))
        }
        Style::Named => {
            let vs: Vec<String> = shape
                .fields
                .iter()
                .map(|f| match &f.member {
                    Member::Named(n) => format!("{n}: {}", value(f)),
                    Member::Pos(_) => unreachable!(),
                })
                .collect();
            format!("{path} {{ {} }}", vs.join(", "))
        }
    }
}

fn leaf_of(f: &Field) -> Option<&Vec<&'static str>> {
    match &f.value {
        Value::Leaf(c) => Some(c),
        Value::OptLeaf(c) => c.as_ref(),
        _ => None,
    }
}

fn source_field(shape: &Shape) -> Option<&Field> {
    shape
        .fields
        .iter()
        .find(|f| matches!(f.role, Role::Source | Role::From | Role::SourceBacktrace))
        .or_else(|| shape.fields.iter().find(|f| f.role == Role::SourceByName))
}

/// Display text and source chain of a shape's value.
fn expected(shape: &Shape, enum_message: Option<&Message>) -> (String, Vec<String>) {
    match &shape.body {
        Body::Transparent | Body::InheritTransparent => {
            let chain = leaf_of(&shape.fields[0]).expect("a transparent leaf");
            (
                chain[0].to_string(),
                chain.iter().map(|s| s.to_string()).collect(),
            )
        }
        body => {
            let msg = match body {
                Body::Message(m) => m,
                _ => enum_message.expect("an enum message to inherit"),
            };
            let display = msg.expected(&shape.fields);
            let mut chain = vec![display.clone()];
            if let Some(chain_) = source_field(shape).and_then(leaf_of) {
                chain.extend(chain_.iter().map(|s| s.to_string()));
            }
            (display, chain)
        }
    }
}

/// Whether `provide` offers a backtrace for this value.
fn provides(shape: &Shape) -> bool {
    if is_transparent(shape) {
        // Forwarded to the wrapped error.
        return shape.fields[0].kind == Kind::Traced;
    }
    shape.fields.iter().any(|f| {
        matches!(f.role, Role::Backtrace | Role::BacktraceByType)
            && matches!(f.value, Value::Backtrace | Value::OptBacktrace(true))
    })
}

/// A pattern binding each field of the shape to `f0`, `f1`, ...; `None` for a shape without
/// fields.
fn binding(path: &str, shape: &Shape) -> Option<(String, Vec<String>)> {
    if shape.fields.is_empty() {
        return None;
    }
    let names: Vec<String> = (0..shape.fields.len()).map(|i| format!("f{i}")).collect();
    let pattern = match shape.style {
        Style::Unit => return None,
        Style::Tuple => format!("{path}({})", names.join(", ")),
        Style::Named => {
            let ps: Vec<String> = shape
                .fields
                .iter()
                .zip(&names)
                .map(|(f, n)| match &f.member {
                    Member::Named(m) => format!("{m}: {n}"),
                    Member::Pos(_) => unreachable!(),
                })
                .collect();
            format!("{path} {{ {} }}", ps.join(", "))
        }
    };
    Some((pattern, names))
}

fn touch(path: &str, shape: &Shape, var: &str) -> String {
    match binding(path, shape) {
        Some((pattern, names)) => format!(
            "        if let {pattern} = &{var} {{ let _ = ({},); }}\n",
            names.join(", ")
        ),
        None => String::new(),
    }
}

fn is_transparent(shape: &Shape) -> bool {
    matches!(shape.body, Body::Transparent | Body::InheritTransparent)
}

/// The type `source()` must hand out for this value, when it has a source: the leaf error
/// itself, not the reference or box that holds it.
fn source_type(shape: &Shape) -> Option<String> {
    if is_transparent(shape) {
        // The wrapped error's own source: the next leaf of its chain.
        let inner = &shape.fields[0];
        return match leaf_of(inner) {
            Some(chain) if chain.len() > 1 => inner.kind.leaf_type(),
            _ => None,
        };
    }
    let f = source_field(shape)?;
    leaf_of(f)?;
    f.kind.leaf_type()
}

/// One value the program builds and checks.
struct Case<'a> {
    label: String,
    /// The annotated type of the value.
    ty: String,
    /// The struct or variant path.
    path: &'a str,
    shape: &'a Shape,
    enum_message: Option<&'a Message>,
}

/// Checks the value `build` makes; `from` is the source field when it is built by the
/// conversion.
fn check_value(case: &Case, build: &str, cfg: &Config, from: Option<&Field>) -> String {
    let mut shape = case.shape.clone();
    if from.is_some() {
        // Built by the conversion: the backtrace fields are captured.
        for g in &mut shape.fields {
            match g.kind {
                Kind::Backtrace => g.value = Value::Backtrace,
                Kind::OptBacktrace => g.value = Value::OptBacktrace(true),
                _ => {}
            }
        }
    }
    let (display, chain) = expected(&shape, case.enum_message);
    let label = &case.label;
    let mut s = format!("    {{\n        let e: {} = {build};\n", case.ty);
    let _ = writeln!(s, "        check({label:?}, &e, {display:?}, &{chain:?});");
    if let Some(leaf) = source_type(&shape) {
        let _ = writeln!(
            s,
            "        assert!(std::error::Error::source(&e).and_then(|s| s.downcast_ref::<{leaf}>()).is_some(), \
             \"the source of {label} is not the {leaf} itself\");"
        );
    }
    s.push_str(&touch(case.path, &shape, "e"));
    if cfg.provide {
        let _ = writeln!(
            s,
            "        assert_eq!(std::error::request_ref::<std::backtrace::Backtrace>(&e).is_some(), \
             {}, \"backtrace of {label}\");",
            provides(&shape),
        );
        if is_transparent(&shape) && shape.fields[0].kind == Kind::Traced {
            // The wrapped error's own backtrace.
            let (pattern, names) = binding(case.path, &shape).expect("a transparent field");
            let _ = writeln!(
                s,
                "        if let {pattern} = &e {{ assert!(std::ptr::eq(\
                 std::error::request_ref::<std::backtrace::Backtrace>(&e).unwrap(), &{}.backtrace), \
                 \"backtrace of {label} is not its inner error's\"); }}",
                names[0]
            );
        }
    }
    s.push_str("    }\n");
    s
}

fn check_shape(case: &Case, cfg: &Config) -> String {
    let mut s = check_value(case, &construct(case.path, case.shape), cfg, None);
    if let Some(f) = case.shape.fields.iter().find(|f| f.role == Role::From) {
        let source = match f.kind {
            Kind::BoxDyn => format!(
                "({} as Box<dyn std::error::Error + Send + Sync>)",
                f.value.expr(f.kind)
            ),
            Kind::RefLeaf(_) | Kind::RefDyn(_) => format!("({})", f.value.expr(f.kind)),
            _ => f.value.expr(f.kind),
        };
        let from = Case {
            label: format!("{} from its source", case.label),
            ty: case.ty.clone(),
            ..*case
        };
        s.push_str(&check_value(
            &from,
            &format!("{source}.into()"),
            cfg,
            Some(f),
        ));
    }
    s
}

/// The statements of `main` that check one item.
fn check_item(item: &Item, cfg: &Config) -> String {
    match &item.body {
        ItemBody::Struct(shape) => check_shape(
            &Case {
                label: item.name.clone(),
                ty: annotated(item),
                path: &item.path(),
                shape,
                enum_message: None,
            },
            cfg,
        ),
        ItemBody::Enum {
            message, variants, ..
        } => {
            if variants.is_empty() {
                return format!("    let _: Option<{}> = None;\n", annotated(item));
            }
            let mut s = String::new();
            for v in variants {
                let path = format!("{}::{}", item.path(), v.name);
                let case = Case {
                    label: format!("{}::{}", item.name, v.name),
                    ty: annotated(item),
                    path: &path,
                    shape: &v.shape,
                    enum_message: message.as_ref(),
                };
                s.push_str(&check_shape(&case, cfg));
            }
            s
        }
    }
}
