// The brute-force score of tests/reference_partial_ratio.h, compiled in a
// translation unit of its own without coverage instrumentation: the fuzzers
// need its answers, not its branches, and it is most of their work.
#pragma once

#include <string_view>

namespace fuzzref {

[[nodiscard]] int partialRatio(std::u32string_view a, std::u32string_view b);

}  // namespace fuzzref
