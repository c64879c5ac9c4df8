// The bridge buffers (format documented in bridge.rs) and the C entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include "../syntax/base.hpp"

#include "../syntax/error.hpp"
#include "bridge_format.hpp"

// The entry points stay visible when the rest is built hidden (GNU compilers); cl.exe exports
// nothing from a static archive by itself and has no such attribute.
#if defined(_MSC_VER) && !defined(__clang__)
#define CULPRIX_EXPORT
#else
#define CULPRIX_EXPORT __attribute__((visibility("default")))
#endif

namespace culprix {

using bridge::kFlagCoreError;
using bridge::kFlagProvide;
using syntax::Result;
using syntax::TokenStream;

// The input buffer to tokens; span ids must be below `span_count`.
Result<TokenStream> decode(const std::uint8_t* data, std::size_t len, std::uint32_t span_count);
// Tokens to an output buffer (groups carry one span).
Str encode(const TokenStream& ts);

// decode, derive, encode; a malformed input becomes a compile error. May throw (bad_alloc).
Str run_bridge(const std::uint8_t* data, std::size_t len, std::uint32_t span_count, std::uint32_t flags);

} // namespace culprix

extern "C" {
CULPRIX_EXPORT int culprix_derive(const std::uint8_t* input, std::size_t input_len, std::uint32_t span_count,
                                  std::uint32_t flags, std::uint8_t** output,
                                  std::size_t* output_len) noexcept;
CULPRIX_EXPORT void culprix_free(std::uint8_t* output) noexcept;
}
