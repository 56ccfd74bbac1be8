// How many processors this process may run on: those its affinity allows
// where the system says (Linux), else all the machine has; at least one.
// The fold's threads and quorvane-lookup's --jobs default take this, so a
// run pinned to two processors starts two threads, not one per processor of
// the machine. And the one way the text library spreads work over threads.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace quorvane {

[[nodiscard]] inline std::size_t availableProcessors() {
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<std::size_t>(count);
    }
#endif
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? count : 1;
}

// Calls work(i) for i in [0, count) on `count` threads, the first on this one.
template <class Work>
void onThreads(std::size_t count, Work&& work) {
    std::vector<std::thread> threads;
    threads.reserve(count);
    for (std::size_t i = 1; i < count; ++i) threads.emplace_back([&work, i] { work(i); });
    work(0);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace quorvane
