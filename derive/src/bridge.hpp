// The bridge buffers (format documented in bridge.rs) and the C entry points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include "../syntax/base.hpp"

#include "../syntax/error.hpp"
#include "../syntax/token.hpp"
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

// An output buffer, from malloc as the entry point hands it over (culprix_free releases it); its
// room may reach past its size.
class Output {
  public:
    // Room for `capacity` bytes; throws std::bad_alloc when there is none.
    explicit Output(std::size_t capacity)
        : p_(static_cast<char*>(std::malloc(capacity != 0 ? capacity : 1))) {
        if (p_ == nullptr) throw std::bad_alloc();
    }
    Output(Output&& o) noexcept : p_(o.p_), n_(o.n_) {
        o.p_ = nullptr;
        o.n_ = 0;
    }
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    Output& operator=(Output&&) = delete;
    ~Output() { std::free(p_); }

    char* bytes() { return p_; }
    const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(p_); }
    std::size_t size() const { return n_; }
    void set_size(std::size_t n) { n_ = n; }
    // Hands the buffer over, leaving this empty.
    std::uint8_t* release() {
        auto* p = reinterpret_cast<std::uint8_t*>(p_);
        p_ = nullptr;
        n_ = 0;
        return p;
    }

  private:
    char* p_;
    std::size_t n_ = 0;
};

// The input buffer to tokens; span ids must be below `span_count`.
Result<TokenStream> decode(const std::uint8_t* data, std::size_t len, std::uint32_t span_count);
// Tokens to an output buffer (groups carry one span).
Output encode(const TokenStream& ts);

// decode, derive, encode; a malformed input becomes a compile error. May throw (bad_alloc).
Output run_bridge(const std::uint8_t* data, std::size_t len, std::uint32_t span_count, std::uint32_t flags);

} // namespace culprix

extern "C" {
CULPRIX_EXPORT int culprix_derive(const std::uint8_t* input, std::size_t input_len, std::uint32_t span_count,
                                  std::uint32_t flags, std::uint8_t** output,
                                  std::size_t* output_len) noexcept;
CULPRIX_EXPORT void culprix_free(std::uint8_t* output) noexcept;
}
