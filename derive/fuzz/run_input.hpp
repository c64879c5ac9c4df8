// What each fuzz target does with one input: the target's checks on the fuzzer's thread and, when
// CULPRIX_FUZZ_THREADS is a number N, on N more threads at once.
//
// Each thread has its own token-buffer pool (syntax/token.cpp), so the threads' answers must be
// the first thread's byte for byte whatever their pools hold. The threads live across inputs, so
// that their pools hold the buffers of earlier inputs, and are replaced every kThreadInputs
// inputs, so that pools are drained at thread exit while the thread's other locals still give
// buffers back.
//
// Threads that run instrumented code at once all count coverage in the same counters, which
// makes them many times slower; so the threaded pass (run.sh's `threads`) builds the targets
// without coverage and without libFuzzer (CULPRIX_FUZZ_THREADED), with the `main` below: it
// derives every input it is given, then random mutants of them until its time is up.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common.hpp"

namespace culprix::fuzz {

using OneInput = std::string (*)(const std::uint8_t*, std::size_t);

inline constexpr std::uint32_t kThreadInputs = 64;

// Threads that run one job all at once, as often as asked.
class Workers {
  public:
    // A job's answer on one thread: what failed (empty when nothing did) and the derive's output.
    using Answer = std::pair<std::string, std::string>;

    explicit Workers(unsigned n) : answers_(n) {
        for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this, i] { serve(i); });
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_) t.join();
    }

    // Runs `one` on the input on every thread at once; answers in thread order.
    std::vector<Answer> run(OneInput one, const std::uint8_t* data, std::size_t size) {
        std::unique_lock<std::mutex> lock(mutex_);
        one_ = one;
        data_ = data;
        size_ = size;
        pending_ = threads_.size();
        ++round_;
        start_.notify_all();
        done_.wait(lock, [&] { return pending_ == 0; });
        return answers_;
    }

  private:
    void serve(unsigned i) {
        std::uint64_t seen = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            start_.wait(lock, [&] { return stop_ || round_ != seen; });
            if (stop_) return;
            seen = round_;
            OneInput one = one_;
            const std::uint8_t* data = data_;
            std::size_t size = size_;
            lock.unlock();
            last_output.clear();
            std::string why = one(data, size);
            Answer answer{std::move(why), last_output};
            lock.lock();
            answers_[i] = std::move(answer);
            if (--pending_ == 0) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable start_, done_;
    std::vector<Answer> answers_;
    std::vector<std::thread> threads_;
    OneInput one_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pending_ = 0;
    std::uint64_t round_ = 0;
    bool stop_ = false;
};

// CULPRIX_FUZZ_THREADS as a number of threads, 0 when unset.
inline unsigned fuzz_threads() {
    static const unsigned n = [] {
        const char* v = std::getenv("CULPRIX_FUZZ_THREADS");
        return v == nullptr ? 0u : static_cast<unsigned>(std::strtoul(v, nullptr, 10));
    }();
    return n;
}

inline std::string on_threads(OneInput one, const std::uint8_t* data, std::size_t size,
                              const std::string& want) {
    static std::unique_ptr<Workers> workers;
    static std::uint32_t inputs = 0;
    if (inputs++ % kThreadInputs == 0) {
        workers.reset(); // their pools drained as the threads end
        workers = std::make_unique<Workers>(fuzz_threads());
    }
    for (const Workers::Answer& a : workers->run(one, data, size)) {
        if (!a.first.empty()) return "on another thread: " + a.first;
        if (a.second != want) return "another thread's output differs from the fuzzer thread's";
    }
    return {};
}

// Where the threaded runs save the input that failed (`-artifact_prefix=`), and that input.
inline std::string artifact_prefix;
inline std::string current_input;

inline void save_current_input() {
    if (artifact_prefix.empty()) return;
    std::string path = artifact_prefix + "crash-" + std::to_string(std::hash<std::string>{}(current_input));
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(current_input.data(), 1, current_input.size(), f);
        std::fclose(f);
        std::fprintf(stderr, "Test unit written to %s\n", path.c_str());
    }
}

// The body of LLVMFuzzerTestOneInput: the first failed check stops the run with what failed.
inline void run_input(const char* target, OneInput one, const std::uint8_t* data, std::size_t size) {
    last_output.clear();
    std::string why = one(data, size);
    if (why.empty() && fuzz_threads() != 0) why = on_threads(one, data, size, last_output);
    if (!why.empty()) {
        std::fprintf(stderr, "culprix fuzz (%s): %s\n", target, why.c_str());
        save_current_input();
        std::abort();
    }
}

} // namespace culprix::fuzz

#ifdef CULPRIX_FUZZ_THREADED
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));

// fuzz_<target> [-max_total_time=S] [-seed=N] [-artifact_prefix=P] FILE_OR_DIR...: the inputs in
// order, then mutants of them (bytes changed, inserted, removed, or spliced from two inputs),
// until S seconds have passed (without S: the inputs once). Prints libFuzzer's closing statistics.
int main(int argc, char** argv) {
    namespace fz = culprix::fuzz;
    namespace fs = std::filesystem;
    LLVMFuzzerInitialize(&argc, &argv);
    __sanitizer_set_death_callback(fz::save_current_input);
    double seconds = 0;
    std::uint64_t seed = 1;
    std::vector<std::string> inputs;
    auto load = [&](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("-max_total_time=", 0) == 0) {
            seconds = std::stod(a.substr(16));
        } else if (a.rfind("-seed=", 0) == 0) {
            seed = std::stoull(a.substr(6));
        } else if (a.rfind("-artifact_prefix=", 0) == 0) {
            fz::artifact_prefix = a.substr(17);
        } else if (a[0] == '-') {
            continue; // libFuzzer's other flags
        } else if (fs::is_directory(a)) {
            for (const auto& e : fs::recursive_directory_iterator(a))
                if (e.is_regular_file()) load(e.path());
        } else if (fs::is_regular_file(a)) {
            load(a);
        }
    }
    std::mt19937_64 rng(seed);
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % (n == 0 ? 1 : n)); };
    auto mutant = [&] {
        std::string m = inputs[pick(inputs.size())];
        for (std::size_t edits = 1 + pick(4); edits != 0; --edits) {
            std::size_t at = pick(m.size() + 1);
            switch (pick(4)) {
            case 0:
                if (at < m.size()) m[at] = static_cast<char>(rng());
                break;
            case 1: m.insert(m.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng())); break;
            case 2:
                if (at < m.size()) m.erase(at, 1 + pick(8));
                break;
            default: {
                const std::string& other = inputs[pick(inputs.size())];
                std::size_t from = pick(other.size() + 1);
                m.insert(at, other, from, pick(64));
            }
            }
        }
        return m;
    };
    const auto start = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    std::uint64_t runs = 0;
    for (std::size_t i = 0; !inputs.empty(); ++i, ++runs) {
        if (seconds > 0 ? elapsed() >= seconds : i == inputs.size()) break;
        fz::current_input = i < inputs.size() ? inputs[i] : mutant();
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(fz::current_input.data()),
                               fz::current_input.size());
    }
    const double took = elapsed();
    std::printf("stat::number_of_executed_units: %llu\n", static_cast<unsigned long long>(runs));
    std::printf("stat::average_exec_per_sec:     %llu\n",
                static_cast<unsigned long long>(took > 0 ? static_cast<double>(runs) / took : 0));
    return 0;
}
#endif
