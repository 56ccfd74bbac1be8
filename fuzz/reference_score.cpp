#include "reference_score.h"

#include "reference_partial_ratio.h"

namespace fuzzref {

int partialRatio(std::u32string_view a, std::u32string_view b) { return reference::partialRatio(a, b); }

std::pair<std::size_t, std::size_t> bestStretch(std::u32string_view paragraph,
                                                std::u32string_view sentence) {
    return reference::bestStretch(paragraph, sentence);
}

}  // namespace fuzzref
