// The core's own string, vector, optional and box: the cases where a flat implementation goes wrong
// (arguments that alias the container, the inline/heap boundary of strings, moved-from states,
// inserts in the middle), checked under the sanitizers in CI.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

#include "support.hpp"
#include "syntax/text_index.hpp"

namespace culprix {
namespace {

// Counts live objects, so that a leaked or doubly destroyed element shows.
struct Tracked {
    static int live;
    Str text;
    explicit Tracked(StrView t) : text(t) { ++live; }
    Tracked(const Tracked& o) : text(o.text) { ++live; }
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) noexcept = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(Str, AcrossTheInlineAndHeapBoundary) {
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u, 32u, 33u, 1000u}) {
        const std::string want(n, 'x');
        Str s;
        for (std::size_t i = 0; i < n; ++i) s.push_back('x');
        EXPECT_EQ(s, want) << n;
        Str copy = s;
        Str moved = std::move(s);
        EXPECT_EQ(copy, want) << n;
        EXPECT_EQ(moved, want) << n;
        EXPECT_TRUE(s.empty()) << n; // NOLINT(bugprone-use-after-move): moved-from is empty
        s = "again";                 // and usable
        EXPECT_EQ(s, "again");
        copy = moved; // heap over heap, inline over inline
        EXPECT_EQ(copy, want);
        moved = Str("short");
        EXPECT_EQ(moved, "short");
    }
}

TEST(Str, AppendsItsOwnBytes) {
    Str s("0123456789abcdef"); // exactly inline
    s.append(s.view());        // grows while reading from itself
    EXPECT_EQ(s, "0123456789abcdef0123456789abcdef");
    s += s.substr(30); // within capacity: overlapping tail
    EXPECT_EQ(s, "0123456789abcdef0123456789abcdefef");
    s.assign(s.substr(2, 3)); // assigns a view of itself
    EXPECT_EQ(s, "234");
}

TEST(Str, ViewsFindAndCompareLikeTheStandardOnes) {
    const StrView v("a{b}{{c");
    EXPECT_EQ(v.find('{'), 1u);
    EXPECT_EQ(v.find('{', 2), 4u);
    EXPECT_EQ(v.find("{{"), 4u);
    EXPECT_EQ(v.find('z'), StrView::npos);
    EXPECT_EQ(v.find("c{"), StrView::npos);
    EXPECT_EQ(v.substr(5), "{c");
    EXPECT_EQ(v.substr(99), ""); // clamped, not thrown
    EXPECT_EQ(v.substr(2, 99), "b}{{c");
    EXPECT_EQ(StrView("12_3").find_first_not_of("0123456789"), 2u);
    EXPECT_LT(StrView("ab"), StrView("abc"));
    EXPECT_LT(StrView("ab"), StrView("b"));
    EXPECT_LT(StrView("a"), StrView("\xff")); // bytes compare unsigned
    EXPECT_EQ(StrView("r#type").compare(0, 2, "r#"), 0);
    EXPECT_EQ(to_str(0), "0");
    EXPECT_EQ(to_str(18446744073709551615ull), "18446744073709551615");
    EXPECT_EQ("r_" + Str("x") + '!', "r_x!");
    const std::string from_std = Str("to std");
    EXPECT_EQ(from_std, "to std");
}

TEST(Vec, GrowsWithArgumentsThatReferToItsElements) {
    {
        Vec<Tracked> v;
        v.emplace_back("first element, long enough to be on the heap");
        for (int i = 0; i < 40; ++i) v.push_back(v.front()); // reallocates while copying from v
        ASSERT_EQ(v.size(), 41u);
        for (const Tracked& t : v) EXPECT_EQ(t.text, "first element, long enough to be on the heap");
        v.append(v.begin() + 1, v.begin() + 3); // appends a range of itself
        EXPECT_EQ(v.size(), 43u);
        EXPECT_EQ(Tracked::live, 43);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// One copied element, which may be one of the vector's own: shifted in place while there is
// room, the buffer grown once when there is not.
TEST(Vec, CopyingInsertShiftsInPlace) {
    {
        Vec<Tracked> v;
        v.reserve(8);
        for (const char* t : {"a", "b", "c", "d"}) v.emplace_back(t);
        const Tracked* buffer = v.data();
        v.insert(v.begin() + 1, v[3]);
        v.insert(v.begin(), v[4]);
        v.insert(v.end() - 1, v[0]);
        ASSERT_EQ(v.size(), 7u);
        EXPECT_EQ(v.data(), buffer);
        std::string s;
        for (const Tracked& t : v) s += std::string(t.text) + ",";
        EXPECT_EQ(s, "d,a,d,b,c,d,d,");
        Vec<Tracked> full;
        full.emplace_back("x");
        while (full.size() < full.capacity()) full.emplace_back("y");
        const std::size_t n = full.size();
        full.insert(full.begin() + 1, full[0]); // grows while reading from itself
        ASSERT_EQ(full.size(), n + 1);
        EXPECT_EQ(full[0].text, "x");
        EXPECT_EQ(full[1].text, "x");
        EXPECT_EQ(full[2].text, "y");
        EXPECT_EQ(Tracked::live, static_cast<int>(7 + n + 1));
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(Vec, InsertsEraseAndMovesKeepOrderAndOwnership) {
    {
        auto texts = [](const Vec<Tracked>& v) {
            std::string s;
            for (const Tracked& t : v) s += std::string(t.text) + ",";
            return s;
        };
        Vec<Tracked> v;
        for (const char* t : {"a", "b", "c"}) v.emplace_back(t);
        v.insert(v.begin() + 1, Tracked("x"));
        EXPECT_EQ(texts(v), "a,x,b,c,");
        const Tracked y("y");
        v.insert(v.end(), y);
        v.insert(v.begin(), v.begin() + 2, v.end()); // a range of itself, at the front
        EXPECT_EQ(texts(v), "b,c,y,a,x,b,c,y,");
        v.insert(v.begin() + 5, v.begin() + 3, v.begin() + 6); // a range of itself that straddles pos
        EXPECT_EQ(texts(v), "b,c,y,a,x,a,x,b,b,c,y,");
        v.erase(v.begin() + 4, v.begin() + 7);
        EXPECT_EQ(texts(v), "b,c,y,a,b,b,c,y,");
        v.erase(v.begin() + 3);
        v.insert(v.begin() + 1, Tracked("x"));
        EXPECT_EQ(texts(v), "b,x,c,y,b,b,c,y,");
        v.erase(v.begin() + 2, v.begin() + 4);
        EXPECT_EQ(texts(v), "b,x,b,b,c,y,");
        Vec<Tracked> moved = std::move(v);
        EXPECT_TRUE(v.empty()); // NOLINT(bugprone-use-after-move): moved-from is empty
        Vec<Tracked> more;
        more.emplace_back("z");
        more.append_moved(moved);
        EXPECT_EQ(texts(more), "z,b,x,b,b,c,y,");
        EXPECT_TRUE(moved.empty());
        Vec<Tracked> copy = more;
        copy.erase(copy.begin() + 2, copy.end());
        more = copy;
        EXPECT_EQ(texts(more), "z,b,");
        EXPECT_EQ(Tracked::live, 5); // y, and z b in each of two vectors
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Copies that fail part-way (in the core: an allocation) leave nothing behind.
struct Fragile {
    static int live;
    static int copies_left;
    Fragile() { ++live; }
    Fragile(const Fragile& /*unused*/) {
        if (copies_left-- == 0) throw std::bad_alloc();
        ++live;
    }
    Fragile(Fragile&& /*unused*/) noexcept { ++live; }
    ~Fragile() { --live; }
};
int Fragile::live = 0;
int Fragile::copies_left = 0;

TEST(Vec, AFailedCopyDestroysWhatItBuilt) {
    {
        Vec<Fragile> v;
        v.resize(5); // exactly full
        Fragile::copies_left = 3;
        EXPECT_THROW(Vec<Fragile>{v}, std::bad_alloc); // the fourth copy fails
        EXPECT_EQ(Fragile::live, 5);
        Fragile::copies_left = 0;
        EXPECT_THROW(v.push_back(v.back()), std::bad_alloc); // while growing
        EXPECT_EQ(v.size(), 5u);
        v.reserve(8);
        Fragile::copies_left = 0;
        EXPECT_THROW(v.push_back(v.back()), std::bad_alloc); // with room
        Fragile::copies_left = 2;
        EXPECT_THROW(v.append(v.begin(), v.end()), std::bad_alloc); // through a copy: unchanged
        EXPECT_EQ(v.size(), 5u);
        Fragile::copies_left = 1;
        EXPECT_THROW(v.append(v.begin(), v.begin() + 2), std::bad_alloc); // in place
        EXPECT_EQ(v.size(), 6u); // the one appended before the failure stays
        EXPECT_EQ(Fragile::live, 6);
    }
    EXPECT_EQ(Fragile::live, 0);
}

// A tree whose children hold values of its own kind: the arguments below live inside the object
// they are assigned or appended to.
struct Node {
    Str name;
    Vec<Node> kids;
    Opt<Vec<Node>> more;
};

TEST(Vec, ArgumentsFromInsideTheTarget) {
    Vec<Str> v{Str("a string longer than sixteen bytes")};
    v.assign(3, v[0]);
    ASSERT_EQ(v.size(), 3u);
    for (const Str& s : v) EXPECT_EQ(s, "a string longer than sixteen bytes");

    Vec<Node> nodes(4); // full: appending grows the buffer that holds `from`
    nodes[0].kids.resize(2);
    nodes[0].kids[1].name = "inner child with a long enough name";
    nodes.append_moved(nodes[0].kids);
    ASSERT_EQ(nodes.size(), 6u);
    EXPECT_EQ(nodes[5].name, "inner child with a long enough name");
    EXPECT_TRUE(nodes[0].kids.empty());

    Opt<Node> root = Node{};
    root->more.emplace(2);
    (*root->more)[1].name = "grandchild, also long enough for the heap";
    root = Opt<Node>((*root->more)[1]); // a value built from inside root
    Opt<Vec<Node>> holder = Vec<Node>(1);
    (*holder)[0].more.emplace(1);
    (*(*holder)[0].more)[0].name = "deep enough to be freed first";
    holder = (*holder)[0].more; // copy-assigned from inside its own value
    ASSERT_TRUE(holder.has_value());
    EXPECT_EQ((*holder)[0].name, "deep enough to be freed first");
    EXPECT_EQ(root->name, "grandchild, also long enough for the heap");
}

TEST(Str, EdgesOfFindAndEmptyViews) {
    const StrView abc("abc");
    EXPECT_EQ(abc.find("bc", StrView::npos - 1), StrView::npos);
    EXPECT_EQ(abc.find("bc", 1), 1u);
    EXPECT_EQ(abc.find("bc", 2), StrView::npos);
    EXPECT_EQ(abc.find("", 3), 3u);
    EXPECT_EQ(abc.find("", 4), StrView::npos);
    EXPECT_EQ(abc.find('c', 2), 2u);
    EXPECT_EQ(abc.find('c', 3), StrView::npos);
    EXPECT_EQ(abc.find('a', StrView::npos), StrView::npos);
    const StrView none(nullptr, 0);
    EXPECT_EQ(none.find('x'), StrView::npos);
    EXPECT_TRUE(abc.starts_with(none));
    Str s("x");
    s = none;
    EXPECT_TRUE(s.empty());
    s.append(none);
    EXPECT_THROW(s.append(static_cast<std::size_t>(-1), 'x'), std::bad_alloc);
    EXPECT_TRUE(s.empty());
}

// A few texts are searched in turn and more go into the hash table: the numbers, and what is
// found, do not change where one becomes the other.
TEST(TextIndex, NumbersTextsInTheOrderFirstSeen) {
    syntax::TextIndex index;
    std::vector<std::string> texts{""};
    for (int i = 0; i < 40; ++i) texts.push_back("t" + std::to_string(i));
    bool added = false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(index.insert(texts[i], added), i);
        EXPECT_TRUE(added) << texts[i];
        for (std::size_t j = 0; j <= i; ++j) { // every earlier text, again
            EXPECT_EQ(index.insert(texts[j], added), j);
            EXPECT_FALSE(added) << texts[j];
            EXPECT_EQ(index.find(texts[j]), j);
        }
        EXPECT_EQ(index.find("absent"), syntax::TextIndex::npos);
    }
    EXPECT_EQ(index.size(), texts.size());
    EXPECT_EQ(index.text(7), "t6");
}

// The indexes' hash is FNV-1a (64 bits) with its high bits folded in: a text added whole hashes
// as its bytes added one by one.
TEST(TextIndex, HashIsFoldedFnv1a) {
    const auto folded = [](std::uint64_t h) { return static_cast<std::size_t>(h ^ (h >> 29)); };
    syntax::TextHash empty;
    EXPECT_EQ(empty.value(), folded(0xcbf29ce484222325ull));
    syntax::TextHash a;
    a.add(StrView("a"));
    EXPECT_EQ(a.value(), folded(0xaf63dc4c8601ec8cull));
    syntax::TextHash whole, bytes;
    whole.add(StrView("field_7"));
    for (char c : std::string("field_7"))
        bytes.add(static_cast<std::uint64_t>(static_cast<unsigned char>(c)));
    EXPECT_EQ(whole.value(), bytes.value());
}

// Token streams take small buffers from a pool of their thread: streams of every size around the
// pooled ones, built while others are freed, each keep their own trees, and a thread that ends
// with buffers in its pool gives them back.
TEST(TokenStream, PooledBuffersAreNotShared) {
    struct Kept {
        syntax::TokenStream ts;
        std::size_t tag;
    };
    auto build = [](std::size_t tag) {
        syntax::TokenStream ts;
        for (std::size_t i = 0; i < tag % 81; ++i) ts.push_back(syntax::make_ident(to_str(tag * 100 + i)));
        return ts;
    };
    auto run = [&] {
        std::vector<Kept> kept;
        std::size_t tag = 0;
        for (std::size_t round = 0; round < 3; ++round) {
            for (std::size_t n = 0; n <= 80; ++n, ++tag) kept.push_back({build(tag), tag});
            for (std::size_t k = round; k < kept.size(); k += 2) kept[k].ts = syntax::TokenStream(); // freed
            for (std::size_t k = round; k < kept.size(); k += 2, ++tag) kept[k] = {build(tag), tag};
        }
        for (const Kept& k : kept) {
            ASSERT_EQ(k.ts.size(), k.tag % 81) << k.tag;
            EXPECT_GE(k.ts.capacity(), k.ts.size()) << k.tag;
            for (std::size_t i = 0; i < k.ts.size(); ++i)
                EXPECT_EQ(k.ts[i].text, to_str(k.tag * 100 + i)) << k.tag;
        }
        syntax::TokenStream reserved;
        for (std::uint32_t n = 1; n <= 80; ++n) {
            reserved.reserve(n);
            EXPECT_GE(reserved.capacity(), n);
        }
    };
    run();
    std::thread other(run);
    other.join();
}

TEST(Vec, LowerBoundFindsTheInsertionPoint) {
    Vec<int> v{1, 3, 3, 7};
    EXPECT_EQ(lower_bound(v.begin(), v.end(), 0) - v.begin(), 0);
    EXPECT_EQ(lower_bound(v.begin(), v.end(), 3) - v.begin(), 1);
    EXPECT_EQ(lower_bound(v.begin(), v.end(), 4) - v.begin(), 3);
    EXPECT_EQ(lower_bound(v.begin(), v.end(), 8) - v.begin(), 4);
}

TEST(Opt, HoldsDestroysAndReassigns) {
    {
        Opt<Tracked> o;
        EXPECT_FALSE(o.has_value());
        o.emplace("one");
        o.emplace("two"); // destroys the first
        EXPECT_EQ(Tracked::live, 1);
        Opt<Tracked> copy = o;
        EXPECT_EQ(copy->text, "two");
        copy = nullopt;
        EXPECT_FALSE(copy);
        copy = std::move(o);
        EXPECT_EQ(copy->text, "two");
        EXPECT_EQ(Opt<int>().value_or(4), 4);
        EXPECT_EQ(Opt<int>(5).value_or(4), 5);
        EXPECT_TRUE(Opt<int>(5) == Opt<int>(5));
        EXPECT_FALSE(Opt<int>(5) == Opt<int>());
    }
    EXPECT_EQ(Tracked::live, 0);
}

// A node that owns at most one of its kind, as a type owns its qualified self type.
struct Owner {
    Tracked name{"node"};
    Box<Owner> inner;
};

TEST(Box, OwnsCopiesDeeplyAndTakesFromInsideItself) {
    {
        Box<Owner> b;
        EXPECT_FALSE(b);
        b.emplace().inner.emplace().name.text = "leaf";
        EXPECT_EQ(Tracked::live, 2);
        Box<Owner> copy = b; // both levels copied
        EXPECT_EQ(Tracked::live, 4);
        copy->inner->name.text = "changed";
        EXPECT_EQ(b->inner->name.text, "leaf");
        // Taking what the box holds itself: the outer node goes only once its inner one is out.
        b = std::move(b->inner);
        EXPECT_EQ(b->name.text, "leaf");
        EXPECT_FALSE(b->inner);
        EXPECT_EQ(Tracked::live, 3);
        Box<Owner>& same = copy;
        copy = same;
        EXPECT_EQ(copy->inner->name.text, "changed");
        copy.reset();
        EXPECT_EQ(b.get()->name.text, "leaf");
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

} // namespace
} // namespace culprix
