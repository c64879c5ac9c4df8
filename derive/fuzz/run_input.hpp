// What each fuzz target does with one input: the target's checks on the fuzzer's thread and, when
// CULPRIX_FUZZ_THREADS is a number N (run.sh's `threads` pass), on N more threads at once.
//
// Each thread has its own token-buffer pool (syntax/token.cpp), so the threads' answers must be
// the fuzzer thread's byte for byte whatever their pools hold. The threads live across inputs, so
// that their pools hold the buffers of earlier inputs, and are replaced every kThreadInputs
// inputs, so that pools are drained at thread exit while the thread's other locals still give
// buffers back.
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

// The body of LLVMFuzzerTestOneInput: the first failed check stops the run with what failed.
inline void run_input(const char* target, OneInput one, const std::uint8_t* data, std::size_t size) {
    last_output.clear();
    std::string why = one(data, size);
    if (why.empty() && fuzz_threads() != 0) why = on_threads(one, data, size, last_output);
    if (!why.empty()) {
        std::fprintf(stderr, "culprix fuzz (%s): %s\n", target, why.c_str());
        std::abort();
    }
}

} // namespace culprix::fuzz
