// Errors are values: one message with a start and an end span. Every fallible operation returns
// a Result (or a Status) and the first error wins; nothing is collected or combined.
#pragma once

#include <cstdint>
#include <utility>

#include "base.hpp"

namespace culprix::syntax {

// An opaque span id, as tokens and errors carry it. Span id 0 is the call site; the bridge (or
// the lexer, for tests and tools) owns the table behind the ids, and token.hpp what the id's
// high bits say.
struct SpanId {
    std::uint32_t id = 0;
    CX_INLINE constexpr SpanId() = default;
    constexpr explicit SpanId(std::uint32_t i) : id(i) {}
    friend bool operator==(SpanId a, SpanId b) { return a.id == b.id; }
    friend bool operator!=(SpanId a, SpanId b) { return a.id != b.id; }
};
inline constexpr SpanId call_site{0};

struct Error {
    Str message;
    SpanId start;
    SpanId end;

    static Error at(SpanId span, Str message) { return Error{std::move(message), span, span}; }
    static Error over(SpanId start, SpanId end, Str message) { return Error{std::move(message), start, end}; }
};

// Outcome of an operation with no value.
class [[nodiscard]] Status {
  public:
    Status() = default;
    Status(Error e) : err_(std::move(e)) {} // NOLINT(google-explicit-constructor)
    bool ok() const { return !err_.has_value(); }
    explicit operator bool() const { return ok(); }
    Error& error() { return *err_; }
    const Error& error() const { return *err_; }

  private:
    Opt<Error> err_;
};

template <class T>
class [[nodiscard]] Result {
  public:
    Result(T value) : value_(std::move(value)) {} // NOLINT(google-explicit-constructor)
    Result(Error e) : err_(std::move(e)) {}       // NOLINT(google-explicit-constructor)
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    T& operator*() { return *value_; }
    const T& operator*() const { return *value_; }
    T* operator->() { return &*value_; }
    const T* operator->() const { return &*value_; }
    Error& error() { return err_; }
    const Error& error() const { return err_; }
    T take() { return std::move(*value_); }

  private:
    Opt<T> value_;
    Error err_;
};

} // namespace culprix::syntax

// Propagate the first error: `CX_TRY(status_expr);` and `CX_TRY_ASSIGN(var, result_expr);`.
#define CX_CONCAT_(a, b) a##b
#define CX_CONCAT(a, b) CX_CONCAT_(a, b)
#define CX_TRY(expr)                                                                                         \
    do {                                                                                                     \
        auto&& cx_try_status_ = (expr);                                                                      \
        if (!cx_try_status_.ok()) return std::move(cx_try_status_.error());                                  \
    } while (0)
#define CX_TRY_ASSIGN_(tmp, var, expr)                                                                       \
    auto tmp = (expr);                                                                                       \
    if (!tmp.ok()) return std::move(tmp.error());                                                            \
    var = tmp.take()
#define CX_TRY_ASSIGN(var, expr) CX_TRY_ASSIGN_(CX_CONCAT(cx_try_result_, __LINE__), var, expr)
