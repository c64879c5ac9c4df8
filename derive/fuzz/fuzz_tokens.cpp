// libFuzzer target "tokens" (see targets.hpp and README.md): every input must pass the checks of
// fuzz/common.hpp; the first one that does not stops the run with what failed.
#include "targets.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    culprix::fuzz::maybe_make_seeds(*argc, *argv, culprix::fuzz::tokens_seed,
                                    culprix::fuzz::tokens_deep_seeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string why = culprix::fuzz::one_tokens(data, size);
    if (!why.empty()) {
        std::fprintf(stderr, "culprix fuzz (tokens): %s\n", why.c_str());
        std::abort();
    }
    return 0;
}
