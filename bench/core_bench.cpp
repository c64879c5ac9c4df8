// The C++ core alone, per derived item: the whole bridge call (decode the input buffer, derive,
// encode the output) as the compiler drives it, and its parts. The wide items check that the cost
// per variant or field stays flat as the item grows.
//
// Inputs are lexed from the same Rust source that bench/run.py generates, then flattened into the
// bridge's input format (documented in derive/src/bridge.rs) the way the Rust half does: every
// token gets its own span id, a group three.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/common.hpp"
#include "syntax/std_strings.hpp"
#include "src/bridge.hpp"
#include "src/expand/expand.hpp"
#include "syntax/lex.hpp"

namespace {

using culprix::syntax::SourceMap;
using culprix::syntax::TokenStream;

// The four-variant error enum of the generated crates.
// The compiler hands the derive the item without its #[derive] attribute.
const char* const kEnum = R"(
pub enum Error0 {
    #[error("bad {name} at {line}")]
    Parse { name: String, line: u32 },
    #[error("cannot read the input")]
    Read(#[source] std::io::Error),
    #[error("not a number")]
    Number(#[from] std::num::ParseIntError),
    #[error("nothing to do")]
    Empty,
}
)";

std::string wide_enum(int n) {
    std::string s = "pub enum WideEnum {\n"
                    "    #[error(\"not a number\")]\n    Number(#[from] std::num::ParseIntError),\n";
    for (int k = 1; k < n; ++k) {
        std::string i = std::to_string(k);
        if (k % 3 == 1)
            s += "    #[error(\"bad {name} at {line}\")]\n    Parse" + i + " { name: String, line: u32 },\n";
        else if (k % 3 == 2)
            s += "    #[error(\"cannot read input " + i + "\")]\n    Read" + i + "(#[source] std::io::Error),\n";
        else
            s += "    #[error(\"nothing to do in case " + i + "\")]\n    Empty" + i + ",\n";
    }
    return s + "}\n";
}

std::string wide_struct(int n) {
    std::string s = "#[error(\"{f0} .. {f" + std::to_string(n - 2) +
                    "}\")]\npub struct WideStruct {\n";
    for (int k = 0; k < n - 1; ++k) s += "    pub f" + std::to_string(k) + ": u32,\n";
    return s + "    #[source]\n    pub cause: std::io::Error,\n}\n";
}

// One struct of n fields, each named by a placeholder of the message.
std::string placeholder_struct(int n) {
    std::string message, fields;
    for (int k = 0; k < n; ++k) {
        const std::string f = "f" + std::to_string(k);
        message += (k ? " {" : "{") + f + "}";
        fields += "    pub " + f + ": u32,\n";
    }
    return "#[error(\"" + message + "\")]\npub struct Placeholders {\n" + fields + "}\n";
}

// One struct of n type parameters with a field of each; the message names the first and the last.
std::string generic_struct(int n) {
    std::string params, fields;
    for (int k = 0; k < n; ++k) {
        const std::string i = std::to_string(k);
        params += (k ? ", T" : "T") + i;
        fields += "    pub f" + i + ": T" + i + ",\n";
    }
    return "#[error(\"{f0} .. {f" + std::to_string(n - 1) + "}\")]\npub struct Generic<" + params +
           "> {\n" + fields + "}\n";
}

TokenStream lex_or_die(const std::string& source) {
    SourceMap map;
    auto tokens = culprix::syntax::lex(source, map);
    if (!tokens) {
        std::fprintf(stderr, "core_bench: the benchmark input does not lex: %s\n", std::string(tokens.error().message).c_str());
        std::abort();
    }
    return tokens.take();
}

// The bridge's input format, written as the Rust half writes it (the fuzz targets' encoder).
using culprix::fuzz::encode_input;
using culprix::fuzz::InputBuffer;

const std::uint8_t* bytes_of(const InputBuffer& in) { return reinterpret_cast<const std::uint8_t*>(in.bytes.data()); }

// One whole call of the C entry point the compiler makes, output released.
std::size_t bridge_call(const InputBuffer& in) {
    std::uint8_t* out = nullptr;
    std::size_t out_len = 0;
    int rc = culprix_derive(bytes_of(in), in.bytes.size(), in.span_count, culprix::bridge::kFlagProvide, &out, &out_len);
    if (rc != 0) {
        std::fprintf(stderr, "core_bench: the derive failed on the benchmark input\n");
        std::abort();
    }
    culprix_free(out);
    return out_len;
}

void bridge_item(benchmark::State& state) {
    const InputBuffer in = encode_input(lex_or_die(kEnum));
    for (auto _ : state) benchmark::DoNotOptimize(bridge_call(in));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(bridge_item)->Name("bridge/enum of four variants");

void derive_item(benchmark::State& state) {
    const TokenStream tokens = lex_or_die(kEnum);
    for (auto _ : state) benchmark::DoNotOptimize(culprix::derive_error(tokens));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(derive_item)->Name("derive only/enum of four variants");

void decode_item(benchmark::State& state) {
    const InputBuffer in = encode_input(lex_or_die(kEnum));
    for (auto _ : state) benchmark::DoNotOptimize(culprix::decode(bytes_of(in), in.bytes.size(), in.span_count));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decode_item)->Name("decode only/enum of four variants");

void encode_item(benchmark::State& state) {
    const TokenStream out = culprix::derive_error(lex_or_die(kEnum));
    for (auto _ : state) benchmark::DoNotOptimize(culprix::encode(out));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(encode_item)->Name("encode only/enum of four variants");

// Per variant (or field): flat across the sizes when the expansion is linear.
void wide_enum_bench(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const InputBuffer in = encode_input(lex_or_die(wide_enum(n)));
    for (auto _ : state) benchmark::DoNotOptimize(bridge_call(in));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(wide_enum_bench)->Name("bridge per variant/enum")->Arg(625)->Arg(1250)->Arg(2500)->Arg(5000);

void wide_struct_bench(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const InputBuffer in = encode_input(lex_or_die(wide_struct(n)));
    for (auto _ : state) benchmark::DoNotOptimize(bridge_call(in));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(wide_struct_bench)->Name("bridge per field/struct")->Arg(375)->Arg(750)->Arg(1500)->Arg(3000);

void placeholder_struct_bench(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const InputBuffer in = encode_input(lex_or_die(placeholder_struct(n)));
    for (auto _ : state) benchmark::DoNotOptimize(bridge_call(in));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(placeholder_struct_bench)->Name("bridge per placeholder/struct")->Arg(1500)->Arg(3000)->Arg(6000);

void generic_struct_bench(benchmark::State& state) {
    const auto n = static_cast<int>(state.range(0));
    const InputBuffer in = encode_input(lex_or_die(generic_struct(n)));
    for (auto _ : state) benchmark::DoNotOptimize(bridge_call(in));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(generic_struct_bench)->Name("bridge per type parameter/struct")->Arg(500)->Arg(1000)->Arg(2000);

// For instruction counts, which repeat exactly where timings drift: `core_bench --calls N SHAPE`
// makes one warm-up call (the templates are read once per thread), then N calls inside
// counted_calls, for `valgrind --tool=callgrind --toggle-collect='*counted_calls*'` (SHAPE: enum,
// or placeholders / generics / variants / fields with a size). A last word `decode` or `encode`
// counts that part of the bridge alone: decoding the input, or encoding the derive's output.
__attribute__((noinline)) std::size_t counted_calls(const InputBuffer& in, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += bridge_call(in);
    return total;
}
__attribute__((noinline)) std::size_t counted_calls_decode(const InputBuffer& in, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i)
        total += culprix::decode(bytes_of(in), in.bytes.size(), in.span_count)->size();
    return total;
}
__attribute__((noinline)) std::size_t counted_calls_encode(const TokenStream& out, int n) {
    std::size_t total = 0;
    for (int i = 0; i < n; ++i) total += culprix::encode(out).size();
    return total;
}

int count_calls(int n, const std::string& shape, int size, const std::string& part) {
    std::string source = kEnum;
    if (shape == "placeholders") source = placeholder_struct(size);
    else if (shape == "generics") source = generic_struct(size);
    else if (shape == "variants") source = wide_enum(size);
    else if (shape == "fields") source = wide_struct(size);
    const InputBuffer in = encode_input(lex_or_die(source));
    bridge_call(in);
    std::size_t total = 0;
    if (part == "decode") {
        total = counted_calls_decode(in, n);
    } else if (part == "encode") {
        // The output of the bridge call: its input's tokens and options.
        culprix::Options options;
        options.core_error = false;
        const TokenStream out =
            culprix::derive_error(*culprix::decode(bytes_of(in), in.bytes.size(), in.span_count), options);
        total = counted_calls_encode(out, n);
    } else {
        total = counted_calls(in, n);
    }
    std::printf("%zu %s out\n", total / static_cast<std::size_t>(n), part == "decode" ? "trees" : "bytes");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--calls") {
        const std::string last = argv[argc - 1];
        const bool part = argc >= 5 && (last == "decode" || last == "encode");
        const int words = argc - (part ? 1 : 0);
        return count_calls(std::atoi(argv[2]), words >= 4 ? argv[3] : "enum",
                           words >= 5 ? std::atoi(argv[4]) : 0, part ? last : "");
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
