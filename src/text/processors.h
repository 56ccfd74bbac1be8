// How many processors this process may run on: those its affinity allows
// where the system says (Linux), else all the machine has; at least one.
// The fold's threads and quorvane-lookup's --jobs default take this, so a
// run pinned to two processors starts two threads, not one per processor of
// the machine.
#pragma once

#include <cstddef>
#include <thread>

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

}  // namespace quorvane
