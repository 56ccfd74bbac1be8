// A stretch of text in code points, shared by the matcher and the lookup.
#pragma once

#include <cstddef>

namespace quorvane {

// From `start` up to but not including `end`.
struct Stretch {
    std::size_t start = 0;
    std::size_t end = 0;
};

}  // namespace quorvane
