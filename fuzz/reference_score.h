// The brute-force score of tests/reference_partial_ratio.h, compiled in a
// translation unit of its own without coverage instrumentation: the fuzzers
// need its answers, not its branches, and it is most of their work.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace fuzzref {

[[nodiscard]] int partialRatio(std::u32string_view a, std::u32string_view b);
// The best stretch of `paragraph`, no shorter than `sentence`, as start and end.
[[nodiscard]] std::pair<std::size_t, std::size_t> bestStretch(std::u32string_view paragraph,
                                                              std::u32string_view sentence);

}  // namespace fuzzref
