// A verbatim search of 8-bit text keyed on the sentence's rarest bytes
// rather than its first. The library's search (memchr on the first byte,
// then a compare) stops at every occurrence of that byte, and a sentence
// that starts with a common letter ('e', 't', a space) stops it every few
// bytes: folded text, all lower case, is full of such sentences.
//
// Which bytes are rarest is judged once per sentence by how common each
// byte is in prose, which changes only how fast the search is, never what
// it finds. The portable form scans for the rarest byte with memchr; the
// AVX2 form tests 32 starts at a time for the two rarest bytes at their
// places, and compares the whole sentence only where both are there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "match/cpu_dispatch.h"
#include "text/paragraph_list.h"

namespace quorvane {

class RareByteSearch {
public:
    // `sentence` must not be empty and must outlive the search; `level`:
    // the instructions it may use.
    RareByteSearch(ByteText sentence, cpu::Level level);

    // Where the sentence first occurs in `text`, npos if nowhere.
    [[nodiscard]] std::size_t find(ByteText text) const;

    // The form find() runs: Avx2 or Baseline.
    [[nodiscard]] cpu::Level level() const { return level_; }

    // How common byte `b` is in prose, 0 the rarest: a space, then lower-case
    // letters by how often English uses them, then capitals, punctuation
    // and digits, the higher the commoner; every other byte counts as rare.
    [[nodiscard]] static std::uint8_t commonness(unsigned char b);

private:
    ByteText sentence_;
    std::size_t rarest_ = 0;  // the place in the sentence of its rarest byte
    std::size_t second_ = 0;  // of the next rarest at another place (rarest_ for one byte)
    cpu::Level level_;
};

}  // namespace quorvane
