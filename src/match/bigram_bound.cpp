#include "match/bigram_bound.h"

#include <algorithm>

namespace quorvane {

BigramCount::BigramCount(std::u32string_view sentence) {
    addSentence<unsigned char>(sentence, byte_buckets_, byte_caps_);
    addSentence<char32_t>(sentence, wide_buckets_, wide_caps_);
    counts_.assign(std::max(byte_caps_.size(), wide_caps_.size()), 0);
}

template <class CharT>
void BigramCount::addSentence(std::u32string_view sentence,
                              std::vector<std::uint8_t>& bucket_of_key,
                              std::vector<std::uint32_t>& caps) {
    bucket_of_key.assign(std::size_t{1} << 16, 0);
    caps.assign(kSpare, 0);
    for (std::size_t i = 1; i < sentence.size(); ++i) {
        const char32_t a = sentence[i - 1];
        const char32_t b = sentence[i];
        // A bigram wider than the text never occurs in it.
        if (std::is_same_v<CharT, unsigned char> && (a > 0xFF || b > 0xFF)) continue;
        const std::uint32_t key = keyOf(static_cast<CharT>(a), static_cast<CharT>(b));
        std::uint8_t& bucket = bucket_of_key[key];
        if (bucket == 0) {
            // Past the last bucket, keys share them: that only loosens the bound.
            if (caps.size() < kBuckets) {
                bucket = static_cast<std::uint8_t>(caps.size());
                caps.push_back(0);
            } else {
                bucket = static_cast<std::uint8_t>(kSpare + key % (kBuckets - kSpare));
            }
        }
        ++caps[bucket];
    }
}

template <class CharT>
std::size_t BigramCount::shared(std::basic_string_view<CharT> text, std::size_t enough) {
    constexpr bool kBytes = std::is_same_v<CharT, unsigned char>;
    const std::uint8_t* const bucket_of_key = kBytes ? byte_buckets_.data() : wide_buckets_.data();
    const std::uint32_t* const caps = kBytes ? byte_caps_.data() : wide_caps_.data();
    const std::size_t used = kBytes ? byte_caps_.size() : wide_caps_.size();
    std::uint32_t* const counts = counts_.data();
    const std::size_t n = text.size();
    // Looked at every so many characters only, to keep the loop free of branches.
    constexpr std::size_t kBlock = 64;
    std::size_t q = 0;
    for (std::size_t block = 1; block < n && q < enough; block += kBlock) {
        const std::size_t block_end = std::min(n, block + kBlock);
        for (std::size_t i = block; i < block_end; ++i) {
            const std::uint32_t bucket = bucket_of_key[keyOf(text[i - 1], text[i])];
            const std::uint32_t slot = bucket != 0 ? bucket : static_cast<std::uint32_t>(i % kSpare);
            const std::uint32_t seen = counts[slot];
            q += seen < caps[slot];
            counts[slot] = seen + 1;
        }
    }
    std::fill(counts, counts + used, 0);
    return q;
}

template std::size_t BigramCount::shared(std::basic_string_view<unsigned char>, std::size_t);
template std::size_t BigramCount::shared(std::u16string_view, std::size_t);
template std::size_t BigramCount::shared(std::u32string_view, std::size_t);

}  // namespace quorvane
