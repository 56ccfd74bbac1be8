#include "reference_score.h"

#include "reference_partial_ratio.h"

namespace fuzzref {

int partialRatio(std::u32string_view a, std::u32string_view b) { return reference::partialRatio(a, b); }

}  // namespace fuzzref
