// Small pieces the benchmark is built from: a seeded random source that
// gives the same numbers everywhere, timing, memory readings from /proc, and
// running one piece of work in a child process under a wall-clock budget.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

    // Uniform in [low, high].
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }

    bool coin() { return (next() >> 63U) != 0; }

private:
    std::uint64_t state_;
};

using Clock = std::chrono::steady_clock;

inline double msBetween(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double, std::milli>(stop - start).count();
}
inline double msSince(Clock::time_point start) {
    return msBetween(start, Clock::now());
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

// Reads fixed-size values back from ChildRun::data.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

    template <typename T>
    bool read(T& value) {
        if (bytes_.size() - pos_ < sizeof value) return false;
        bytes_.copy(reinterpret_cast<char*>(&value), sizeof value, pos_);
        pos_ += sizeof value;
        return true;
    }
    bool readChars(std::u32string& text, std::size_t count);
    [[nodiscard]] std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

}  // namespace qbench
