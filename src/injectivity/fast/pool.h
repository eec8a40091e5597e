// The threads of a run: started once, they take part in every level's
// classifications, one job at a time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fastpaving {

// Threads that run one job at a time, each with its own worker number; the
// calling thread takes part as worker 0. Between jobs, and while the caller
// waits for them, threads spin for a short while before they sleep: waking a
// sleeping thread takes long on virtual machines (on the development machine
// the levels of a few thousand candidates ran no faster on two threads than
// on one), and a paving's jobs come one right after the other.
class Pool {
public:
    // Each thread first runs warmUp(its number), then waits for jobs. When
    // the system refuses a thread (near a memory or process limit), the pool
    // makes do with the ones it has: size() tells.
    Pool(unsigned n, const std::function<void(unsigned)>& warmUp)
        : maySpin_(n <= std::thread::hardware_concurrency()), spin_(maySpin_) {
        threads_.reserve(n);
        for (unsigned t = 1; t < n; ++t) {
            try {
                threads_.emplace_back([this, t, warmUp] {
                    try {
                        warmUp(t);
                    } catch (...) {
                        // Nothing lost: the worker faults in its memory when it
                        // first needs it.
                    }
                    loop(t);
                });
            } catch (const std::exception&) {
                break;
            }
        }
    }
    ~Pool() {
        spinWhenIdle(false);
        {
            std::lock_guard<std::mutex> l(m_);
            quit_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }
    unsigned size() const { return static_cast<unsigned>(threads_.size()) + 1; }

    // Hands `job` to the pool's own threads and returns at once; the caller
    // may then run job(0) itself, and must wait() before the job goes away.
    void start(const std::function<void(unsigned)>& job) {
        {
            std::lock_guard<std::mutex> l(m_);
            job_ = &job;
            pending_ = static_cast<unsigned>(threads_.size());
            busy_.store(pending_, std::memory_order_relaxed);
            ++generation_;
            posted_.store(generation_, std::memory_order_release);
        }
        wake_.notify_all();
    }
    // Whether idle threads spin before they sleep: only while jobs follow
    // one another (a level that only paints leaves needs the cores for
    // that), and never with more threads than cores.
    void spinWhenIdle(bool on) { spin_.store(on && maySpin_, std::memory_order_relaxed); }
    // Waits for the pool's threads; rethrows what one of them threw.
    void wait() {
        std::exception_ptr error;
        spinWhile([this] { return spin_.load(std::memory_order_relaxed) && busy_.load(std::memory_order_acquire) != 0; });
        {
            std::unique_lock<std::mutex> l(m_);
            done_.wait(l, [this] { return pending_ == 0; });
            std::swap(error, error_);
        }
        if (error) std::rethrow_exception(error);
    }
    void waitQuietly() noexcept {
        std::unique_lock<std::mutex> l(m_);
        done_.wait(l, [this] { return pending_ == 0; });
        error_ = nullptr;
    }

private:
    // Spins while `busy` holds, for at most spinTime.
    template <class Busy>
    static void spinWhile(Busy busy) {
        const auto until = std::chrono::steady_clock::now() + spinTime;
        while (busy()) {
            for (int k = 0; k < 64; ++k) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
            if (std::chrono::steady_clock::now() >= until) return;
        }
    }
    static constexpr std::chrono::microseconds spinTime{500};

    void loop(unsigned t) {
        unsigned seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job;
            spinWhile([&] {
                return spin_.load(std::memory_order_relaxed) && posted_.load(std::memory_order_acquire) == seen;
            });
            {
                std::unique_lock<std::mutex> l(m_);
                wake_.wait(l, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            std::exception_ptr error;
            try {
                (*job)(t);
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> l(m_);
            if (error && !error_) error_ = error;
            busy_.store(--pending_, std::memory_order_release);
            if (pending_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> threads_;
    std::mutex m_;
    std::condition_variable wake_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    unsigned generation_ = 0;
    unsigned pending_ = 0;
    // Copies of generation_ and pending_ that spinning threads read without
    // the lock.
    std::atomic<unsigned> posted_{0}, busy_{0};
    const bool maySpin_;
    std::atomic<bool> spin_;
    bool quit_ = false;
    std::exception_ptr error_;
};

}  // namespace fastpaving
