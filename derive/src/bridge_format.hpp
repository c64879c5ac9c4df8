// The bridge's buffers, as src/bridge.rs documents them: record tags, fixed sizes, flag bits and
// the integer encoding. The C++ half of the bridge (bridge.cpp) and everything that writes or
// reads buffers as the Rust half does (the fuzz targets, the robustness tests, the bench) take
// them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "../syntax/base.hpp" // CX_INLINE

namespace culprix::bridge {

// The first byte of every tree record. Run stands only in output buffers.
enum class Tag : std::uint8_t { Ident = 0, Punct = 1, Literal = 2, Group = 3, Run = 4 };

// A group record's delimiter byte is syntax::Delim's value: 0 ( ), 1 { }, 2 [ ], 3 invisible.
inline constexpr std::uint8_t kDelimCount = 4;

// Every integer is a little-endian u32.
inline constexpr std::size_t kU32 = 4;
// Record sizes, in bytes. Text records (identifiers, literals) are a head and the text.
// A stream is its count of trees and the trees; a group record is a head and a stream.
inline constexpr std::size_t kStreamHead = kU32;                 // count
inline constexpr std::size_t kTextHead = 1 + kU32 + kU32;        // tag span len
inline constexpr std::size_t kPunctRecord = 1 + kU32 + 1 + 1;    // tag span char joint
inline constexpr std::size_t kInputGroupHead = 1 + 1 + 3 * kU32; // tag delim span open close
inline constexpr std::size_t kOutputGroupHead = 1 + 1 + kU32;    // tag delim span
inline constexpr std::size_t kRunRecord = 1 + kU32;              // tag index
// The smallest tree of an input buffer: a count of trees past the bytes left over this is
// malformed.
inline constexpr std::size_t kMinInputTree = kPunctRecord;

// Span id 0 is the call site, the head of the Rust side's span table.
inline constexpr std::uint32_t kCallSiteSpan = 0;

// Flag bits of the entry point: generate `provide` methods; name the error trait in core.
inline constexpr std::uint32_t kFlagProvide = 1;
inline constexpr std::uint32_t kFlagCoreError = 2;

// Whether the host stores integers in the buffers' order.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr bool kHostOrder = true;
#else
inline constexpr bool kHostOrder = false;
#endif

// Little-endian u32s, in one move where the host's order is the buffer's. Inlined even at -O0,
// where the bridge reads and writes one for every token.
CX_INLINE std::uint32_t load_u32(const std::uint8_t* p) {
    std::uint32_t v;
    if constexpr (kHostOrder) {
        std::memcpy(&v, p, kU32);
    } else {
        v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
            static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    }
    return v;
}
CX_INLINE void store_u32(char* p, std::uint32_t v) {
    if constexpr (kHostOrder) {
        std::memcpy(p, &v, kU32);
    } else {
        for (std::size_t i = 0; i < kU32; ++i) p[i] = static_cast<char>((v >> (8 * i)) & 0xff);
    }
}
// Appends to any byte container with push_back.
template <class Bytes>
void append_u32(Bytes& b, std::uint32_t v) {
    for (std::size_t i = 0; i < kU32; ++i)
        b.push_back(static_cast<typename Bytes::value_type>((v >> (8 * i)) & 0xff));
}
template <class Bytes>
void append_tag(Bytes& b, Tag tag) {
    b.push_back(static_cast<typename Bytes::value_type>(tag));
}

} // namespace culprix::bridge
