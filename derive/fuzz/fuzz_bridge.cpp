// libFuzzer target "bridge" (see targets.hpp and README.md): every input must pass the checks of
// fuzz/common.hpp (with CULPRIX_FUZZ_THREADS, on several threads at once: run_input.hpp); the first
// one that does not stops the run with what failed.
#include "run_input.hpp"
#include "targets.hpp"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    culprix::fuzz::maybe_make_seeds(*argc, *argv, culprix::fuzz::bridge_seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    culprix::fuzz::run_input("bridge", culprix::fuzz::one_bridge, data, size);
    return 0;
}
