// Which instructions the matcher's kernels run on: the one place that asks
// the processor, and the one place that names the instruction sets.
//
// A level is a set of instructions that every kernel of that level may use:
//   Baseline  x86-64 as every such processor has it (or any other processor)
//   Avx2      AVX2 with BMI1, BMI2 and POPCNT
//   Avx512    AVX-512 F, BW, VL, DQ, VBMI and VPOPCNTDQ, on top of Avx2
// The processor's level is the highest whose every instruction it has, so a
// processor with some of AVX-512 but not all (no VBMI, say) is an Avx2 one:
// no kernel ever runs on a mix of instruction sets that none of the others
// runs on. The level found is taken once; QUORVANE_CPU=baseline|avx2|avx512
// lowers it (never raises it above what the processor has).
//
// A kernel is built once per level it has a form for, behind that level's
// target macro, and takes the level it may use as a value; where it has no
// form for the level it is given, it runs its highest form below it.
#pragma once

#include <iosfwd>
#include <optional>
#include <string_view>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#define QUORVANE_X86_VECTORS 1
#include <immintrin.h>
#define QUORVANE_AVX2_FEATURES "avx2,bmi,bmi2,popcnt"
#define QUORVANE_AVX512_FEATURES \
    "avx512f,avx512bw,avx512vl,avx512dq,avx512vbmi,avx512vpopcntdq," QUORVANE_AVX2_FEATURES
// What a function of one level's vector code is compiled for; the _INLINE
// forms also ask for it to be inlined into its caller of the same level.
#define QUORVANE_TARGET_AVX2 __attribute__((target(QUORVANE_AVX2_FEATURES)))
#define QUORVANE_TARGET_AVX2_INLINE __attribute__((target(QUORVANE_AVX2_FEATURES), always_inline))
#define QUORVANE_TARGET_AVX512 __attribute__((target(QUORVANE_AVX512_FEATURES)))
#define QUORVANE_TARGET_AVX512_INLINE \
    __attribute__((target(QUORVANE_AVX512_FEATURES), always_inline))
#if !defined(__clang__)
// GCC 12 takes the deliberately undefined first operand inside its own
// AVX-512 intrinsics for an uninitialised variable.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#endif

namespace quorvane::cpu {

enum class Level : unsigned char { Baseline, Avx2, Avx512 };

// "baseline", "avx2", "avx512": the names QUORVANE_CPU takes.
[[nodiscard]] std::string_view nameOf(Level level);
[[nodiscard]] std::optional<Level> levelNamed(std::string_view name);

// The highest level this processor runs.
[[nodiscard]] inline Level processorLevel() {
#ifdef QUORVANE_X86_VECTORS
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                        __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
                        __builtin_cpu_supports("avx512vpopcntdq");
    if (avx512) return Level::Avx512;
    if (avx2) return Level::Avx2;
#endif
    return Level::Baseline;
}

// The level to run at when QUORVANE_CPU holds `forced` (nullptr when it is
// unset) on a processor of level `processor`: the one named, but no higher
// than the processor's. An empty value counts as unset; an unknown one is
// reported on `warnings` in one line and the processor's level is used.
[[nodiscard]] Level chooseLevel(const char* forced, Level processor, std::ostream& warnings);

// chooseLevel of this process's QUORVANE_CPU and processor, warnings on
// standard error; found on the first call, the same ever after.
[[nodiscard]] Level activeLevel();

// Baseline up to `top`, lowest first: the levels a test or the benchmark
// holds against each other.
[[nodiscard]] std::vector<Level> levelsUpTo(Level top);

// The level a kernel whose best form is `best` runs at when given `level`.
[[nodiscard]] constexpr Level formFor(Level level, Level best) {
    return level < best ? level : best;
}

}  // namespace quorvane::cpu
