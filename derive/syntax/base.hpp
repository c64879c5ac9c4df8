// The core's own string, string view, vector, optional and box.
//
// Users compile the core on every clean build of their project, and the standard <string>,
// <vector>, <string_view> and <optional> are slow to parse, and far slower to instantiate and
// emit: their layered templates (allocator traits, base classes, iterator wrappers) make up most
// of the functions an object file of the core would contain (bench/README.md has the figures).
// These types keep the interface the core uses (the standard names: size, push_back, substr,
// find, value_or, ...) over a flat implementation, and need only the lightest standard headers.
//
// Differences from the standard types that callers must know:
// - Sizes are limited to 2^32 - 1 (a string's bytes, a vector's elements); growing past that
//   throws std::bad_alloc, like any allocation failure. The bridge turns both into a compile
//   error.
// - Out-of-range positions are clamped, never thrown: substr(pos) with pos past the end is empty.
// - Iterators are plain pointers.
// - Str and StrView convert to and from the standard strings only where std_strings.hpp is
//   included (the tests, the fuzz targets, the bench): StrView from std::string and
//   std::string_view implicitly, Str to them implicitly, StrView to them explicitly. The core
//   itself never includes it, so nothing in it converts to or from a standard type by accident.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "check.hpp"

// One-line members are inlined even where nothing is optimised: users build the core at -O0 (a
// build script's default), where each of them would otherwise be a call of its own in every
// loop over tokens and bytes. Only members without parameters: at -O0 an inlined call keeps
// stack slots for its arguments in the caller, and the recursive walks' frames would grow past
// what the nesting limit allows (tests/robust_test.cpp).
#if defined(__GNUC__) || defined(__clang__)
#define CX_INLINE __attribute__((always_inline)) inline
#else
#define CX_INLINE inline
#endif

namespace culprix {

namespace detail {
[[noreturn]] inline void too_large() { throw std::bad_alloc(); }

// The capacity to grow to for `need` elements when `cap` are there: doubling, at least `need`,
// at most 2^32 - 1.
inline std::uint32_t grown(std::size_t need, std::size_t cap, std::size_t least) {
    if (need > 0xffffffffu) too_large();
    std::size_t c = cap * 2;
    if (c < least) c = least;
    if (c < need) c = need;
    if (c > 0xffffffffu) c = 0xffffffffu;
    return static_cast<std::uint32_t>(c);
}
} // namespace detail

class Str;

// True for the types whose objects may be moved by copying their bytes and forgetting the
// original: nothing in them points into themselves. A vector of them grows, and takes another's
// elements, with one memcpy instead of a move and a destruction per element. The core's own
// containers and the token tree say so below and in token.hpp.
template <class T>
struct Relocatable {
    static constexpr bool value = std::is_trivially_copyable<T>::value;
};
template <>
struct Relocatable<Str> {
    static constexpr bool value = true; // the bytes or a heap pointer; data() asks cap_ which
};

// True for the standard string types once std_strings.hpp is included: the types the
// conversions of StrView and Str take and give.
template <class S>
struct IsStdString {
    static constexpr bool value = false;
};
namespace detail {
template <bool B>
struct EnableIf {};
template <>
struct EnableIf<true> {
    using type = int;
};
template <class S>
using IfStdString = typename EnableIf<IsStdString<S>::value>::type;
} // namespace detail

// A view of bytes: a pointer and a length, never owning.
class StrView {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    constexpr StrView() = default;
    constexpr StrView(const char* data, std::size_t size) noexcept : p_(data), n_(size) {}
    constexpr StrView(const char* s) noexcept : p_(s), n_(__builtin_strlen(s)) {} // NOLINT
    StrView(const Str& s) noexcept; // NOLINT(google-explicit-constructor)
    template <class S, detail::IfStdString<S> = 0>
    StrView(const S& s) : p_(s.data()), n_(s.size()) {} // NOLINT(google-explicit-constructor)

    template <class S, detail::IfStdString<S> = 0>
    explicit operator S() const {
        return S(p_, n_);
    }

    CX_INLINE constexpr const char* data() const { return p_; }
    CX_INLINE constexpr std::size_t size() const { return n_; }
    CX_INLINE constexpr bool empty() const { return n_ == 0; }
    CX_INLINE constexpr const char* begin() const { return p_; }
    CX_INLINE constexpr const char* end() const { return p_ + n_; }
    constexpr char operator[](std::size_t i) const { return p_[i]; }
    CX_INLINE constexpr char front() const { return p_[0]; }
    CX_INLINE constexpr char back() const { return p_[n_ - 1]; }

    constexpr StrView substr(std::size_t pos, std::size_t count = npos) const {
        if (pos > n_) pos = n_;
        if (count > n_ - pos) count = n_ - pos;
        return StrView(p_ + pos, count);
    }
    constexpr void remove_prefix(std::size_t k) {
        p_ += k;
        n_ -= k;
    }
    constexpr void remove_suffix(std::size_t k) { n_ -= k; }

    // One library call rather than a loop, which at -O0 costs several instructions a byte: the
    // placeholder scan looks for `{`, `}` and `:` over every format string.
    std::size_t find(char c, std::size_t pos = 0) const {
        if (pos >= n_) return npos;
        const void* hit = std::memchr(p_ + pos, c, n_ - pos);
        return hit == nullptr ? npos : static_cast<std::size_t>(static_cast<const char*>(hit) - p_);
    }
    std::size_t find(StrView s, std::size_t pos = 0) const {
        if (s.n_ > n_ || pos > n_ - s.n_) return npos;
        if (s.n_ == 0) return pos;
        for (std::size_t i = pos; i <= n_ - s.n_; ++i)
            if (std::memcmp(p_ + i, s.p_, s.n_) == 0) return i;
        return npos;
    }
    bool starts_with(StrView s) const {
        return n_ >= s.n_ && (s.n_ == 0 || std::memcmp(p_, s.p_, s.n_) == 0);
    }
    std::size_t find_first_not_of(StrView set, std::size_t pos = 0) const {
        for (std::size_t i = pos; i < n_; ++i)
            if (set.find(p_[i]) == npos) return i;
        return npos;
    }

    // Negative, zero or positive as this sorts before, with or after `s` (bytes unsigned).
    int compare(StrView s) const {
        const std::size_t k = n_ < s.n_ ? n_ : s.n_;
        const int c = k == 0 ? 0 : std::memcmp(p_, s.p_, k);
        if (c != 0) return c;
        return n_ < s.n_ ? -1 : n_ > s.n_ ? 1 : 0;
    }
    int compare(std::size_t pos, std::size_t count, StrView s) const { return substr(pos, count).compare(s); }

  private:
    const char* p_ = "";
    std::size_t n_ = 0;
};

// Comparisons take views, so that they serve Str, StrView, literals and std::string alike
// (found by argument-dependent lookup from any of the core's string types).
inline bool operator==(StrView a, StrView b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}
inline bool operator!=(StrView a, StrView b) { return !(a == b); }
inline bool operator<(StrView a, StrView b) { return a.compare(b) < 0; }
inline bool operator>(StrView a, StrView b) { return a.compare(b) > 0; }
inline bool operator<=(StrView a, StrView b) { return a.compare(b) <= 0; }
inline bool operator>=(StrView a, StrView b) { return a.compare(b) >= 0; }

// An owned, growable byte string. Up to 16 bytes live inside the object; longer ones on the heap.
// No terminating NUL is kept.
class Str {
  public:
    static constexpr std::size_t npos = StrView::npos;
    // The most bytes that live inside the object.
    static constexpr std::size_t kSmall = 16;

    CX_INLINE Str() { small_[0] = 0; }
    explicit Str(StrView s) { init(s.data(), s.size()); }
    Str(const char* s) { init(s, std::strlen(s)); } // NOLINT(google-explicit-constructor)
    Str(const char* data, std::size_t size) { init(data, size); }
    Str(std::size_t count, char c) {
        small_[0] = 0;
        append(count, c);
    }
    template <class S, detail::IfStdString<S> = 0>
    explicit Str(const S& s) {
        init(s.data(), s.size());
    }
    Str(const Str& o) { init(o.data(), o.n_); }
    CX_INLINE Str(Str&& o) noexcept { take(o); }
    Str& operator=(const Str& o) {
        if (this != &o) assign(o.data(), o.n_);
        return *this;
    }
    Str& operator=(Str&& o) noexcept {
        if (this != &o) {
            release();
            take(o);
        }
        return *this;
    }
    Str& operator=(StrView s) { return assign(s.data(), s.size()); }
    Str& operator=(const char* s) { return assign(s, std::strlen(s)); }
    Str& operator=(char c) { return assign(&c, 1); }
    CX_INLINE ~Str() { release(); }

    // Tests hold std::string and std::string_view (std_strings.hpp): a Str converts to them where
    // one is expected.
    template <class S, detail::IfStdString<S> = 0>
    operator S() const { // NOLINT(google-explicit-constructor)
        return S(data(), n_);
    }

    CX_INLINE const char* data() const { return cap_ == 0 ? small_ : heap_; }
    CX_INLINE char* data() { return cap_ == 0 ? small_ : heap_; }
    CX_INLINE std::size_t size() const { return n_; }
    CX_INLINE std::size_t capacity() const { return cap_ == 0 ? kSmall : cap_; }
    // Whether the bytes live on the heap; when not, a copy of this object's bytes is a copy.
    CX_INLINE bool on_heap() const { return cap_ != 0; }
    CX_INLINE bool empty() const { return n_ == 0; }
    CX_INLINE const char* begin() const { return data(); }
    CX_INLINE const char* end() const { return data() + n_; }
    CX_INLINE char* begin() { return data(); }
    CX_INLINE char* end() { return data() + n_; }
    char operator[](std::size_t i) const { return data()[i]; }
    char& operator[](std::size_t i) { return data()[i]; }
    CX_INLINE char front() const { return data()[0]; }
    CX_INLINE char back() const { return data()[n_ - 1]; }
    CX_INLINE char& back() { return data()[n_ - 1]; }
    CX_INLINE StrView view() const { return StrView(data(), n_); }

    void clear() { n_ = 0; }
    void reserve(std::size_t n) {
        if (n > capacity()) regrow(n);
    }
    void resize(std::size_t n, char c = 0) {
        if (n > n_) {
            reserve(n);
            std::memset(data() + n_, c, n - n_);
        }
        n_ = static_cast<std::uint32_t>(n);
    }
    void push_back(char c) {
        if (n_ == capacity()) regrow(std::size_t{n_} + 1);
        data()[n_++] = c;
    }
    void pop_back() { --n_; }
    Str& append(const char* p, std::size_t k) {
        if (k == 0) return *this;
        if (k > 0xffffffffu - n_) detail::too_large();
        const std::size_t need = std::size_t{n_} + k;
        if (need > capacity()) {
            // `p` may point into this string: copy from the old buffer before freeing it.
            Str grown;
            grown.regrow(detail::grown(need, capacity(), 32));
            std::memcpy(grown.data(), data(), n_);
            std::memcpy(grown.data() + n_, p, k);
            grown.n_ = static_cast<std::uint32_t>(need);
            *this = std::move(grown);
            return *this;
        }
        std::memmove(data() + n_, p, k);
        n_ = static_cast<std::uint32_t>(need);
        return *this;
    }
    Str& append(StrView s) { return append(s.data(), s.size()); }
    Str& append(std::size_t count, char c) {
        if (count > 0xffffffffu - n_) detail::too_large();
        reserve(std::size_t{n_} + count);
        std::memset(data() + n_, c, count);
        n_ = static_cast<std::uint32_t>(n_ + count);
        return *this;
    }
    Str& assign(const char* p, std::size_t k) {
        if (k > capacity()) {
            Str fresh(p, k);
            *this = std::move(fresh);
        } else {
            if (k != 0) std::memmove(data(), p, k);
            n_ = static_cast<std::uint32_t>(k);
        }
        return *this;
    }
    Str& assign(StrView s) { return assign(s.data(), s.size()); }
    Str& assign(StrView s, std::size_t pos, std::size_t count) { return assign(s.substr(pos, count)); }
    Str& operator+=(char c) {
        push_back(c);
        return *this;
    }
    Str& operator+=(StrView s) { return append(s.data(), s.size()); }
    Str& operator+=(const Str& s) { return append(s.data(), s.n_); }
    Str& operator+=(const char* s) { return append(s, std::strlen(s)); }

    StrView substr(std::size_t pos, std::size_t count = npos) const { return view().substr(pos, count); }
    std::size_t find(char c, std::size_t pos = 0) const { return view().find(c, pos); }
    std::size_t find(StrView s, std::size_t pos = 0) const { return view().find(s, pos); }
    bool starts_with(StrView s) const { return view().starts_with(s); }
    std::size_t find_first_not_of(StrView set, std::size_t pos = 0) const {
        return view().find_first_not_of(set, pos);
    }
    int compare(StrView s) const { return view().compare(s); }
    int compare(std::size_t pos, std::size_t count, StrView s) const { return view().compare(pos, count, s); }

  private:
    void init(const char* p, std::size_t k) {
        if (k <= kSmall) {
            if (k != 0) std::memcpy(small_, p, k);
        } else {
            if (k > 0xffffffffu) detail::too_large();
            heap_ = static_cast<char*>(::operator new(k));
            cap_ = static_cast<std::uint32_t>(k);
            std::memcpy(heap_, p, k);
        }
        n_ = static_cast<std::uint32_t>(k);
    }
    CX_INLINE void release() {
        if (cap_ != 0) ::operator delete(heap_);
        cap_ = 0;
    }
    // Takes `o`'s bytes (its buffer, when on the heap), leaving it empty; this holds nothing.
    CX_INLINE void take(Str& o) noexcept {
        n_ = o.n_;
        cap_ = o.cap_;
        if (o.cap_ == 0) {
            std::memcpy(small_, o.small_, kSmall);
        } else {
            heap_ = o.heap_;
            o.cap_ = 0;
        }
        o.n_ = 0;
    }
    // Moves the bytes to a heap buffer of at least `need` bytes.
    void regrow(std::size_t need) {
        const std::uint32_t cap = detail::grown(need, capacity(), 32);
        char* p = static_cast<char*>(::operator new(cap));
        if (n_ != 0) std::memcpy(p, data(), n_);
        release();
        heap_ = p;
        cap_ = cap;
    }

    union {
        char* heap_;
        char small_[kSmall];
    };
    std::uint32_t n_ = 0;
    std::uint32_t cap_ = 0; // 0: the bytes are in small_
};

inline StrView::StrView(const Str& s) noexcept : p_(s.data()), n_(s.size()) {}

inline Str operator+(StrView a, StrView b) {
    Str s;
    s.reserve(a.size() + b.size());
    s.append(a);
    s.append(b);
    return s;
}
inline Str operator+(StrView a, char c) {
    Str s(a);
    s.push_back(c);
    return s;
}
inline Str operator+(char c, StrView b) {
    Str s;
    s.reserve(1 + b.size());
    s.push_back(c);
    s.append(b);
    return s;
}

// Decimal text of an unsigned number.
inline Str to_str(std::uint64_t v) {
    char buf[20];
    std::size_t i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return Str(buf + i, sizeof buf - i);
}

// Where a vector's buffers come from and how its elements end: the heap, and one destructor
// call per element. A vector of another element type may name a storage of its own, with the
// same three members (token.hpp's token streams do).
template <class T>
struct HeapStorage {
    // Room for at least `cap` elements (`cap` is set to what the buffer holds); a byte count
    // that does not fit a size_t (on 32-bit hosts) is an allocation failure, not a short buffer.
    static T* allocate(std::uint32_t& cap);
    static void release(T* buffer, std::uint32_t /*cap*/) noexcept { ::operator delete(buffer); }
    // Destroys `n` elements, leaving raw storage.
    static void destroy(T* elements, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i) elements[i].~T();
    }
};

template <class T>
T* HeapStorage<T>::allocate(std::uint32_t& cap) {
    if (cap > static_cast<std::size_t>(-1) / sizeof(T)) detail::too_large();
    return static_cast<T*>(::operator new(sizeof(T) * cap));
}

template <class T, class Storage = HeapStorage<T>>
class Vec;
template <class T, class Storage>
struct Relocatable<Vec<T, Storage>> {
    static constexpr bool value = true; // a heap pointer and two counts
};

// A growable array. Elements are moved, not copied, when the buffer grows; iterators are
// pointers.
template <class T, class Storage>
class Vec {
  public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    Vec() = default;
    // The constructors that copy delegate to Vec(), so that the elements built before an
    // allocation fails are destroyed (the destructor runs once a delegated-to constructor has).
    explicit Vec(std::size_t n) : Vec() { resize(n); }
    Vec(const T* first, const T* last) : Vec() { append(first, last); }
    Vec(std::initializer_list<T> init) : Vec() {
        reserve(init.size());
        for (const T& v : init) {
            new (p_ + n_) T(v);
            ++n_;
        }
    }
    Vec(const Vec& o) : Vec() {
        if (o.n_ == 0) return; // an empty one: no further calls
        reserve(o.n_);
        // Built in place, not by put(): at -O0 that is a call per element of every copy, and for
        // nested vectors a frame per level of nesting. Counted once built, as put() does.
        for (std::uint32_t i = 0; i < o.n_; ++i) {
            new (p_ + n_) T(o.p_[i]);
            ++n_;
        }
    }
    CX_INLINE Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    Vec& operator=(const Vec& o) {
        if (o.n_ == 0) { // an empty one: this one's buffer is kept
            clear();
            return *this;
        }
        if (this != &o) {
            Vec copy(o);
            swap(copy);
        }
        return *this;
    }
    Vec& operator=(Vec&& o) noexcept {
        if (this != &o) {
            Vec gone(std::move(*this));
            swap(o);
        }
        return *this;
    }
    ~Vec() {
        if (p_ == nullptr) return; // never held elements: no further calls
        // Not through clear(): one frame per level of nesting.
        Storage::destroy(p_, n_);
        Storage::release(p_, cap_);
    }

    void swap(Vec& o) noexcept {
        T* p = p_;
        p_ = o.p_;
        o.p_ = p;
        std::uint32_t k = n_;
        n_ = o.n_;
        o.n_ = k;
        k = cap_;
        cap_ = o.cap_;
        o.cap_ = k;
    }

    CX_INLINE std::size_t size() const { return n_; }
    CX_INLINE std::size_t capacity() const { return cap_; }
    CX_INLINE bool empty() const { return n_ == 0; }
    CX_INLINE T* data() { return p_; }
    CX_INLINE const T* data() const { return p_; }
    CX_INLINE T* begin() { return p_; }
    CX_INLINE T* end() { return p_ + n_; }
    CX_INLINE const T* begin() const { return p_; }
    CX_INLINE const T* end() const { return p_ + n_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    // Checked access for tests: out of range stops the program.
    const T& at(std::size_t i) const {
        if (i >= n_) std::abort();
        return p_[i];
    }
    CX_INLINE T& front() { return p_[0]; }
    CX_INLINE const T& front() const { return p_[0]; }
    CX_INLINE T& back() { return p_[n_ - 1]; }
    CX_INLINE const T& back() const { return p_[n_ - 1]; }

    void reserve(std::size_t n) {
        if (n <= cap_) return;
        if (n > 0xffffffffu) detail::too_large();
        move_to(static_cast<std::uint32_t>(n));
    }
    void clear() {
        Storage::destroy(p_, n_);
        n_ = 0;
    }
    void pop_back() { p_[--n_].~T(); }
    void resize(std::size_t n) {
        while (n_ > n) pop_back();
        reserve(n);
        while (n_ < n) put();
    }
    void assign(const T* first, const T* last) {
        Vec copy(first, last);
        swap(copy);
    }
    void assign(std::size_t n, const T& v) {
        Vec copies; // `v` may be an element here
        copies.reserve(n);
        while (copies.n_ < n) {
            new (copies.p_ + copies.n_) T(v);
            ++copies.n_;
        }
        swap(copies);
    }

    void push_back(const T& v) { emplace_back(v); }
    // Casts rather than std::move and std::forward here and in emplace_back: at -O0 each of those
    // is a call of its own for every element added.
    void push_back(T&& v) { emplace_back(static_cast<T&&>(v)); }
    // A default-built element at the end (without arguments nothing can refer to an element,
    // so the buffer grows first). Not inlined: in the recursive walks that build trees, its
    // stack slots would widen every frame.
    T& emplace_back() {
        if (n_ == cap_) move_to(detail::grown(std::size_t{n_} + 1, cap_, 4));
        new (p_ + n_) T();
        return p_[n_++];
    }
    template <class... A>
    T& emplace_back(A&&... a) {
        if (n_ == cap_) {
            // The new element is built before the old ones move: an argument may refer to one.
            Vec fresh = with_room();
            new (fresh.p_ + n_) T(static_cast<A&&>(a)...);
            move_into(fresh.p_, fresh.cap_);
            fresh.p_ = nullptr;
            fresh.cap_ = 0;
            return p_[n_++];
        }
        new (p_ + n_) T(static_cast<A&&>(a)...);
        return p_[n_++];
    }

    // Inserts copies of [first, last) before `pos`; the range may lie in this vector.
    T* insert(T* pos, const T* first, const T* last) {
        const std::size_t at = static_cast<std::size_t>(pos - p_);
        if (at == n_) {
            append(first, last);
            return p_ + at;
        }
        const std::size_t k = static_cast<std::size_t>(last - first);
        if (k == 0) return p_ + at;
        Vec mid(first, last); // before any element here moves
        Vec out;
        out.reserve(std::size_t{n_} + k);
        for (std::size_t i = 0; i < at; ++i) out.put(std::move(p_[i]));
        for (std::size_t i = 0; i < k; ++i) out.put(std::move(mid.p_[i]));
        for (std::size_t i = at; i < n_; ++i) out.put(std::move(p_[i]));
        swap(out);
        return p_ + at;
    }
    // Appends copies of [first, last); the range may lie in this vector.
    void append(const T* first, const T* last) {
        const std::size_t k = static_cast<std::size_t>(last - first);
        if (k == 0) return;
        if (std::size_t{n_} + k > cap_) {
            if (first >= p_ && first < p_ + n_) {
                Vec copy;
                copy.reserve(k);
                for (const T* i = first; i != last; ++i) copy.emplace_back(*i);
                append_moved(copy);
                return;
            }
            move_to(detail::grown(std::size_t{n_} + k, cap_, 4));
        }
        for (const T* i = first; i != last; ++i) {
            new (p_ + n_) T(*i);
            ++n_;
        }
    }
    // Appends copies of [first, last) made by copying their bytes: right only for elements that
    // own nothing (no heap buffer, no elements of their own), which the caller vouches for. The
    // range does not lie in this vector.
    void append_bytes(const T* first, const T* last) {
        CX_CHECK(first <= last, "a range of elements ends after it begins");
        // Compared as addresses: the range is any array's.
        const auto from = reinterpret_cast<std::uintptr_t>(first),
                   to = reinterpret_cast<std::uintptr_t>(last);
        const auto own = reinterpret_cast<std::uintptr_t>(p_);
        CX_CHECK(to <= own || from >= own + sizeof(T) * cap_, "elements copied by their bytes lie elsewhere");
        const std::size_t k = static_cast<std::size_t>(last - first);
        if (std::size_t{n_} + k > cap_) move_to(detail::grown(std::size_t{n_} + k, cap_, 4));
        if (k != 0) std::memcpy(static_cast<void*>(p_ + n_), static_cast<const void*>(first), sizeof(T) * k);
        n_ = static_cast<std::uint32_t>(n_ + k);
    }
    // Appends the elements of `from`, moving them; `from` is left empty.
    void append_moved(Vec& from) {
        if (from.n_ == 0) return;
        Vec src(std::move(from)); // `from` may be this vector, or inside one of its elements
        if (std::size_t{n_} + src.n_ > cap_) move_to(detail::grown(std::size_t{n_} + src.n_, cap_, 4));
        if constexpr (Relocatable<T>::value) {
            std::memcpy(static_cast<void*>(p_ + n_), static_cast<const void*>(src.p_), sizeof(T) * src.n_);
            n_ += src.n_;
            src.n_ = 0; // its elements live here now: only its buffer is left to free
        } else {
            for (std::uint32_t i = 0; i < src.n_; ++i) put(static_cast<T&&>(src.p_[i]));
        }
    }
    // Inserts one element before `pos`, which may refer to an element here: it is built at the
    // end first, then moved into place.
    T* insert(T* pos, const T& v) {
        const std::size_t at = static_cast<std::size_t>(pos - p_);
        emplace_back(v);
        return last_to(at);
    }
    T* insert(T* pos, T&& v) {
        const std::size_t at = static_cast<std::size_t>(pos - p_);
        emplace_back(std::move(v));
        return last_to(at);
    }
    T* erase(T* first, T* last) {
        const std::size_t at = static_cast<std::size_t>(first - p_);
        const std::size_t k = static_cast<std::size_t>(last - first);
        if (k == 0) return first;
        for (std::size_t i = at; i + k < n_; ++i) p_[i] = std::move(p_[i + k]);
        for (std::size_t i = 0; i < k; ++i) pop_back();
        return p_ + at;
    }
    T* erase(T* pos) { return erase(pos, pos + 1); }

    friend bool operator==(const Vec& a, const Vec& b) {
        if (a.n_ != b.n_) return false;
        for (std::uint32_t i = 0; i < a.n_; ++i)
            if (!(a.p_[i] == b.p_[i])) return false;
        return true;
    }
    friend bool operator!=(const Vec& a, const Vec& b) { return !(a == b); }

  private:
    // Moves the last element to index `at`, shifting those from `at` on up by one.
    T* last_to(std::size_t at) {
        if (at + 1 < n_) {
            T last(std::move(p_[n_ - 1]));
            for (std::size_t i = n_ - 1; i > at; --i) p_[i] = std::move(p_[i - 1]);
            p_[at] = std::move(last);
        }
        return p_ + at;
    }
    // Builds an element in the next slot, which must exist; counted once built.
    template <class... A>
    void put(A&&... a) {
        new (p_ + n_) T(static_cast<A&&>(a)...);
        ++n_;
    }
    // The slow path of emplace_back: an empty vector with room for this one's elements and one
    // more, where the new element is built before these move there.
    Vec with_room() const {
        Vec fresh;
        std::uint32_t cap = detail::grown(std::size_t{n_} + 1, cap_, 4);
        fresh.p_ = Storage::allocate(cap);
        fresh.cap_ = cap;
        return fresh;
    }
    // Moves the elements to `p`, raw storage for `cap` of them, and frees the old buffer.
    void move_into(T* p, std::uint32_t cap) noexcept {
        static_assert(noexcept(T(std::declval<T&&>())), "elements move without throwing");
        if constexpr (Relocatable<T>::value) {
            if (n_ != 0) std::memcpy(static_cast<void*>(p), static_cast<const void*>(p_), sizeof(T) * n_);
        } else {
            for (std::uint32_t i = 0; i < n_; ++i) {
                new (p + i) T(static_cast<T&&>(p_[i]));
                p_[i].~T();
            }
        }
        if (p_ != nullptr) Storage::release(p_, cap_); // none before a fresh vector's first buffer
        p_ = p;
        cap_ = cap;
    }
    void move_to(std::uint32_t cap) {
        T* const p = Storage::allocate(cap);
        move_into(p, cap);
    }

    T* p_ = nullptr;
    std::uint32_t n_ = 0;
    std::uint32_t cap_ = 0;
};

struct NullOpt {
    explicit constexpr NullOpt(int /*unused*/) {}
};
inline constexpr NullOpt nullopt{0};

// A value or none.
template <class T>
class Opt {
  public:
    Opt() noexcept {}
    Opt(NullOpt /*unused*/) noexcept {}                    // NOLINT(google-explicit-constructor)
    Opt(const T& v) : has_(true) { new (&v_) T(v); }       // NOLINT(google-explicit-constructor)
    Opt(T&& v) : has_(true) { new (&v_) T(std::move(v)); } // NOLINT(google-explicit-constructor)
    Opt(const Opt& o) : has_(o.has_) {
        if (has_) new (&v_) T(o.v_);
    }
    Opt(Opt&& o) noexcept : has_(o.has_) {
        if (has_) new (&v_) T(std::move(o.v_));
    }
    // Through a temporary: `o` may live inside this one's value.
    Opt& operator=(const Opt& o) {
        if (this != &o) {
            Opt copy(o);
            reset();
            if (copy.has_) emplace(std::move(copy.v_));
        }
        return *this;
    }
    Opt& operator=(Opt&& o) noexcept {
        if (this != &o) {
            Opt taken(std::move(o));
            reset();
            if (taken.has_) emplace(std::move(taken.v_));
        }
        return *this;
    }
    Opt& operator=(NullOpt /*unused*/) {
        reset();
        return *this;
    }
    ~Opt() { reset(); }

    CX_INLINE bool has_value() const { return has_; }
    CX_INLINE explicit operator bool() const { return has_; }
    CX_INLINE T& operator*() { return v_; }
    CX_INLINE const T& operator*() const { return v_; }
    CX_INLINE T* operator->() { return &v_; }
    CX_INLINE const T* operator->() const { return &v_; }
    CX_INLINE T& value() { return v_; }
    CX_INLINE const T& value() const { return v_; }
    T value_or(T other) const { return has_ ? v_ : other; }

    template <class... A>
    T& emplace(A&&... a) {
        reset();
        new (&v_) T(static_cast<A&&>(a)...);
        has_ = true;
        return v_;
    }
    void reset() {
        if (has_) v_.~T();
        has_ = false;
    }

    friend bool operator==(const Opt& a, const Opt& b) {
        return a.has_ == b.has_ && (!a.has_ || a.v_ == b.v_);
    }
    friend bool operator!=(const Opt& a, const Opt& b) { return !(a == b); }

  private:
    union {
        T v_;
    };
    bool has_ = false;
};

// One object on the heap, owned, or none: for a node that holds at most one node of its own
// type, which cannot live inside it. A copy copies the object.
template <class T>
class Box {
  public:
    Box() noexcept = default;
    Box(const Box& o) : p_(o.p_ != nullptr ? new T(*o.p_) : nullptr) {}
    Box(Box&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Box& operator=(const Box& o) {
        if (this != &o) *this = Box(o);
        return *this;
    }
    // The old object goes last: `o` may live inside it.
    Box& operator=(Box&& o) noexcept {
        T* old = p_;
        p_ = o.p_;
        o.p_ = nullptr;
        delete old;
        return *this;
    }
    ~Box() { delete p_; }

    CX_INLINE explicit operator bool() const { return p_ != nullptr; }
    CX_INLINE T& operator*() { return *p_; }
    CX_INLINE const T& operator*() const { return *p_; }
    CX_INLINE T* operator->() { return p_; }
    CX_INLINE const T* operator->() const { return p_; }
    CX_INLINE const T* get() const { return p_; }

    template <class... A>
    T& emplace(A&&... a) {
        T* made = new T(static_cast<A&&>(a)...);
        reset();
        p_ = made;
        return *p_;
    }
    void reset() {
        T* old = p_;
        p_ = nullptr;
        delete old;
    }

  private:
    T* p_ = nullptr;
};
template <class T>
struct Relocatable<Box<T>> {
    static constexpr bool value = true; // a pointer
};

// The first element of the sorted range [first, last) that is not less than `v`.
template <class T, class U>
T* lower_bound(T* first, T* last, const U& v) {
    std::size_t n = static_cast<std::size_t>(last - first);
    while (n > 0) {
        const std::size_t half = n / 2;
        if (first[half] < v) {
            first += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    return first;
}

} // namespace culprix
