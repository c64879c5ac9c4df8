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

#ifdef CULPRIX_CHECKS_ABORT
// Names the function and the line, not the file: a file's path would put the folder that built
// the core into every object, and the same sources would no longer give the same archive.
[[noreturn]] inline void check_failed(const char* what, const char* function, int line) {
    std::fprintf(stderr, "check failed in %s, line %d: %s\n", function, line, what);
    std::abort();
}
#define CX_CHECK_FAILED(what) ::culprix::syntax::check_failed(what, __func__, __LINE__)
#else
[[noreturn]] inline void check_failed(const char* what) { throw InternalError{what}; }
#define CX_CHECK_FAILED(what) ::culprix::syntax::check_failed(what)
#endif

} // namespace culprix::syntax

#define CX_CHECK(condition, what)                                                                            \
    do {                                                                                                     \
        if (!(condition)) CX_CHECK_FAILED(what);                                                             \
    } while (0)
