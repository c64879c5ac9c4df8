#include "syntax/items.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace culprix {
namespace {

// The items found in `src`, each as "name: tokens" (with "<-Error" where derive(Error) was
// found), one a line.
std::string found(const char* src, syntax::FindItems options) {
    test::Source s(src);
    std::string out;
    for (const syntax::FoundItem& item : syntax::find_items(s.tokens, options)) {
        out += std::string(item.name.view()) + ": " + std::string(syntax::to_string(item.tokens).view());
        if (item.derive_first != nullptr)
            out += " <-" + std::string(item.derive_first->text.view()) + ".." +
                   std::string(item.derive_last->text.view());
        out += "\n";
    }
    return out;
}

constexpr const char* kFile = R"(
    #![allow(dead_code)]
    use std::io;
    #[derive(Debug, Error)]
    #[error("a")]
    pub(crate) struct A<const N: usize = { 3 }>;
    #[derive(Clone)] enum Plain { X }
    mod outer {
        #[derive(culprix::Error, Debug)] #[error("b")] pub enum B { V }
        mod inner { #[derive(Error)] union U { x: u8 } }
    }
    fn f() -> u8 { #[derive(Error)] #[error("c")] struct InFn; struct Bare(u8); 0 }
    #[derive(Error)] struct
)";

TEST(FindItems, DerivedOnesInModulesForTheTool) {
    EXPECT_EQ(found(kFile, {}),
              "A: # [error (\"a\")] pub (crate) struct A < const N : usize = {3} >; <-Error..Error\n"
              "outer::B: # [error (\"b\")] pub enum B {V} <-culprix..Error\n"
              "outer::inner::U: union U {x : u8} <-Error..Error\n"
              // an item cut short goes to the derive, which says what is missing
              "struct: struct <-Error..Error\n");
}

TEST(FindItems, EveryItemInBlocksForTheSeeds) {
    syntax::FindItems every;
    every.every_item = true;
    every.in_blocks = true;
    EXPECT_EQ(found(kFile, every),
              "A: # [error (\"a\")] pub (crate) struct A < const N : usize = {3} >; <-Error..Error\n"
              "Plain: enum Plain {X}\n"
              "outer::B: # [error (\"b\")] pub enum B {V} <-culprix..Error\n"
              "outer::inner::U: union U {x : u8} <-Error..Error\n"
              "InFn: # [error (\"c\")] struct InFn ; <-Error..Error\n"
              "Bare: struct Bare (u8) ;\n"
              "struct: struct <-Error..Error\n");
}

} // namespace
} // namespace culprix
