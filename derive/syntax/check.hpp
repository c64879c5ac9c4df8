// Checked invariants. `CX_CHECK(condition, "what broke")` states what the code relies on and a
// caller must have made true: a programming error of the core, never a mistake in the user's
// input (those are Errors). Broken, it aborts where CULPRIX_CHECKS_ABORT is defined (the unit
// tests and the fuzz targets, by derive/CMakeLists.txt), so that a test or a fuzzer stops at
// it; in the build users get it throws an InternalError, which the bridge answers with its
// internal-error compile error.
#pragma once

#ifdef CULPRIX_CHECKS_ABORT
#include <cstdio>
#include <cstdlib>
#endif

namespace culprix::syntax {

// What a broken check throws: its message, a string literal.
struct InternalError {
    const char* what;
};

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
#ifdef CULPRIX_CHECKS_ABORT
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
#else
    (void)file;
    (void)line;
    throw InternalError{what};
#endif
}

} // namespace culprix::syntax

#define CX_CHECK(condition, what)                                                                            \
    do {                                                                                                     \
        if (!(condition)) ::culprix::syntax::check_failed(what, __FILE__, __LINE__);                         \
    } while (0)
