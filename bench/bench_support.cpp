#include "bench_support.h"

#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <thread>

namespace qbench {

double median(std::vector<double> values) {
    if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    if (values.size() % 2 == 1) return values[half];
    const double low = values[half - 1];
    const double high = values[half];
    if (std::isinf(high)) return high;
    return (low + high) / 2;
}

std::optional<std::uint64_t> procStatusBytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 &&
            line[field.size()] == ':') {
            // "VmRSS:	  123456 kB"
            const std::uint64_t kib = std::stoull(line.substr(field.size() + 1));
            return kib * 1024;
        }
    }
    return std::nullopt;
}

bool resetPeakRss() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5\n";
    clear.flush();
    return static_cast<bool>(clear);
}

std::string machineDescription() {
    std::string cpu = "unknown processor";
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const std::size_t colon = line.find(':');
            if (colon != std::string::npos) {
                cpu = line.substr(colon + 1);
                cpu.erase(0, cpu.find_first_not_of(' '));
            }
            break;
        }
    }
    std::string text =
        cpu + ", " + std::to_string(std::thread::hardware_concurrency()) + " logical cores";
    utsname names{};
    if (uname(&names) == 0) {
        text += ", ";
        text += names.sysname;
        text += ' ';
        text += names.release;
    }
#if defined(__clang__)
    text += ", clang " __clang_version__;
#elif defined(__GNUC__)
    text += ", gcc " __VERSION__;
#endif
    return text;
}

void writeAll(int fd, const void* bytes, std::size_t size) {
    const char* at = static_cast<const char*>(bytes);
    while (size > 0) {
        const ssize_t written = ::write(fd, at, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            _exit(3);  // the parent has gone or stopped listening
        }
        at += written;
        size -= static_cast<std::size_t>(written);
    }
}

Pinning currentPinning() {
    Pinning pinning;
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    pinning.online = online > 0 ? static_cast<std::size_t>(online) : 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        pinning.allowed = "unknown";
        pinning.allowed_count = pinning.online;
        return pinning;
    }
    std::vector<std::size_t> cpus;
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    pinning.allowed_count = cpus.size();
    pinning.allowed = describeCpuList(cpus);
    return pinning;
}

std::vector<std::size_t> parseCpuList(std::string_view list) {
    const auto bad = [&] { return std::invalid_argument("bad processor list '" + std::string(list) + "'"); };
    const auto number = [&](std::string_view digits) {
        if (digits.empty() || digits.size() > 4 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            throw bad();
        }
        const std::size_t value = std::stoul(std::string(digits));
        if (value >= CPU_SETSIZE) throw bad();
        return value;
    };
    std::vector<std::size_t> cpus;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view item = list.substr(start, comma - start);
        const std::size_t dash = item.find('-');
        const std::size_t first = number(item.substr(0, dash));
        const std::size_t last = dash == std::string_view::npos ? first : number(item.substr(dash + 1));
        if (last < first) throw bad();
        for (std::size_t cpu = first; cpu <= last; ++cpu) cpus.push_back(cpu);
        start = comma + 1;
    }
    std::sort(cpus.begin(), cpus.end());
    cpus.erase(std::unique(cpus.begin(), cpus.end()), cpus.end());
    return cpus;
}

std::string describeCpuList(const std::vector<std::size_t>& cpus) {
    // Runs of three or more as "first-last", shorter ones one by one.
    std::string text;
    for (std::size_t first = 0; first < cpus.size();) {
        std::size_t last = first;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
        if (!text.empty()) text += ',';
        if (last - first >= 2) {
            text += std::to_string(cpus[first]) + "-" + std::to_string(cpus[last]);
        } else {
            text += std::to_string(cpus[first]);
            if (last > first) text += "," + std::to_string(cpus[last]);
        }
        first = last + 1;
    }
    return text;
}

std::string Pinning::description() const {
    const std::string online_text = std::to_string(online) + " online";
    if (pinned()) {
        return "pinned to " + allowed + " (" + std::to_string(allowed_count) + " of " +
               online_text + ")";
    }
    return "not pinned (any of " + online_text + ": " + allowed + ")";
}

ChildRun runInChild(double deadline_ms, const std::function<void(int fd)>& work) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    std::fflush(stdout);
    std::fflush(stderr);
    const Clock::time_point start = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        ::close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive the harness
        signal(SIGPIPE, SIG_IGN);
        int status = 0;
        try {
            work(fds[1]);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "quorvane-bench (child): %s\n", error.what());
            status = 2;
        } catch (...) {
            status = 2;
        }
        ::close(fds[1]);
        _exit(status);
    }

    ::close(fds[1]);
    ChildRun run;
    Clock::time_point last_data = start;
    char buffer[1 << 16];
    bool open = true;
    while (open) {
        int timeout = -1;
        if (std::isfinite(deadline_ms)) {
            const double left = deadline_ms - msSince(start);
            if (left <= 0) {
                kill(pid, SIGKILL);
                run.killed = true;
                run.ms_since_last_data = msSince(last_data);
                break;
            }
            timeout = static_cast<int>(std::ceil(std::min(left, 1000.0)));
        }
        pollfd watched{fds[0], POLLIN, 0};
        const int ready = poll(&watched, 1, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) {
            open = false;
        } else {
            run.data.append(buffer, static_cast<std::size_t>(got));
            last_data = Clock::now();
        }
    }
    ::close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.finished = !run.killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace qbench
