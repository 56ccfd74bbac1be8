// Small pieces the benchmark is built from: a seeded random source that
// gives the same numbers everywhere, timing, memory readings from /proc, and
// running one piece of work in a child process under a wall-clock budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qbench {

// splitmix64. Written out here rather than taken from <random> so that a
// seed gives the same corpora and query sets with any standard library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30U)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27U)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31U);
    }

    // Uniform in [0, n); n must be positive.
    std::size_t below(std::size_t n) {
        const std::uint64_t bound = n;
        const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
        std::uint64_t x = next();
        while (x >= limit) x = next();
        return static_cast<std::size_t>(x % bound);
    }

    bool coin() { return (next() >> 63U) != 0; }

private:
    std::uint64_t state_;
};

using Clock = std::chrono::steady_clock;

inline double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of the values; +infinity may be among them (a run over budget).
// NaN for an empty list.
double median(std::vector<double> values);

// A field of /proc/self/status such as "VmRSS" or "VmHWM", in bytes.
std::optional<std::uint64_t> procStatusBytes(std::string_view field);

// Sets the process's peak resident memory (VmHWM) back to its present
// resident memory, so that a later reading of VmHWM is the peak since this
// call. False when the kernel refuses it; VmHWM then still holds the peak
// since the process began.
bool resetPeakRss();

// One line describing the processor and the system, for the report.
std::string machineDescription();

// The outcome of runInChild.
struct ChildRun {
    bool finished = false;  // the child ran to its end and exited normally
    bool killed = false;    // the deadline passed and the child was killed
    // When killed: wall time from the last data received (or the start) to
    // the kill, a lower bound on whatever the child was doing then.
    double ms_since_last_data = 0;
    std::string data;  // everything the child wrote to its descriptor
};

// Forks; the child calls work(fd) and leaves with _exit, without running
// the parent's exit handlers. The parent collects what the child writes to
// fd and kills the child when `deadline_ms` of wall time have passed
// (never, when deadline_ms is infinite). The child shares the parent's
// memory as it was at the fork, so big inputs cost nothing to pass.
ChildRun runInChild(double deadline_ms, const std::function<void(int fd)>& work);

// Writes all of it to fd, or ends the (child) process.
void writeAll(int fd, const void* bytes, std::size_t size);

template <typename T>
void writeValue(int fd, const T& value) {
    writeAll(fd, &value, sizeof value);
}

// The value of type T at `offset` of the bytes a child wrote, if they reach
// that far.
template <typename T>
std::optional<T> readValue(std::string_view bytes, std::size_t offset) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) return std::nullopt;
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// The processors this process may run on, as taskset or the scheduler left
// them.
struct Pinning {
    std::string allowed;  // as a list such as "4,5" or "0-14"
    std::size_t allowed_count = 0;
    std::size_t online = 0;

    [[nodiscard]] bool pinned() const { return allowed_count < online; }
    // "pinned to 4,5 (2 of 16 online)" or "not pinned (any of 16 online: 0-15)"
    [[nodiscard]] std::string description() const;
};

Pinning currentPinning();

// Processor numbers as taskset writes them, "4-11" or "2,3,8": sorted, each
// once; an empty or malformed list throws std::invalid_argument.
std::vector<std::size_t> parseCpuList(std::string_view list);

// The list back in that form: runs of three or more as "first-last".
std::string describeCpuList(const std::vector<std::size_t>& cpus);

}  // namespace qbench
