#include "match/cpu_dispatch.h"

#include <cstdlib>
#include <iostream>

namespace quorvane::cpu {

namespace {

constexpr std::string_view kNames[] = {"baseline", "avx2", "avx512"};

}  // namespace

std::string_view nameOf(Level level) { return kNames[static_cast<std::size_t>(level)]; }

std::optional<Level> levelNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
        if (name == kNames[i]) return static_cast<Level>(i);
    }
    return std::nullopt;
}

std::vector<Level> levelsUpTo(Level top) {
    std::vector<Level> levels;
    for (std::size_t i = 0; i <= static_cast<std::size_t>(top); ++i) {
        levels.push_back(static_cast<Level>(i));
    }
    return levels;
}

Level chooseLevel(const char* forced, Level processor, std::ostream& warnings) {
    if (forced == nullptr || *forced == '\0') return processor;
    const std::optional<Level> named = levelNamed(forced);
    if (!named) {
        warnings << "quorvane: QUORVANE_CPU=" << forced
                 << " is none of baseline, avx2, avx512; using " << nameOf(processor) << '\n';
        return processor;
    }
    return formFor(*named, processor);
}

Level activeLevel() {
    static const Level level = chooseLevel(std::getenv("QUORVANE_CPU"), processorLevel(), std::cerr);
    return level;
}

}  // namespace quorvane::cpu
