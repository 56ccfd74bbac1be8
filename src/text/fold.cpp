#include "text/fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>

#include "text/fold_table.h"
#include "text/paragraph_file.h"

namespace quorvane {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr std::size_t kBlockBits = 8;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

// What each code point folds to alone, found in two steps (a block of 256 by
// the high bits, then the entry), built once from the generated runs:
// 0 when it stays, kRemoved, kSequence with the offset of its sequence in
// fold_table::kSequences, or else the one code point it becomes.
class FoldTable {
public:
    static constexpr std::uint32_t kRemoved = 0xFFFFFFFFu;
    static constexpr std::uint32_t kSequence = 0x80000000u;

    static const FoldTable& get() {
        static const FoldTable table;
        return table;
    }

    [[nodiscard]] std::uint32_t entry(char32_t c) const {
        if (c > kLastCodePoint) return 0;
        return entries_[(std::size_t{block_of_[c >> kBlockBits]} << kBlockBits) |
                        (c & (kBlockSize - 1))];
    }

    // Whether the fold of c has a code point above U+00FF (c an 8-bit one)
    // or above U+FFFF (c a 16-bit one): then a store as narrow as c's
    // cannot hold it.
    [[nodiscard]] bool widens(char32_t c) const {
        return c <= 0xFF ? widens_byte_[c] : c <= 0xFFFF && widens_narrow_[c];
    }

    // Calls put(c) for each code point c folds to alone.
    template <class Put>
    void fold(char32_t c, Put&& put) const {
        const std::uint32_t e = entry(c);
        if (e == 0) {
            put(c);
        } else if (e == kRemoved) {
            return;
        } else if ((e & kSequence) != 0) {
            const char32_t* const sequence = fold_table::kSequences + (e & ~kSequence);
            for (std::size_t i = 1; i <= sequence[0]; ++i) put(sequence[i]);
        } else {
            put(static_cast<char32_t>(e));
        }
    }

private:
    FoldTable() : block_of_((kLastCodePoint >> kBlockBits) + 1, 0), entries_(kBlockSize, 0) {
        for (std::size_t r = 0; r < fold_table::kRunCount; ++r) {
            const fold_table::Run& run = fold_table::kRuns[r];
            for (std::uint32_t i = 0; i < run.count; ++i) {
                const char32_t c = run.first + i * run.step;
                std::uint32_t value = kRemoved;
                if (run.kind == fold_table::Run::Moved) {
                    value = static_cast<std::uint32_t>(static_cast<std::int64_t>(c) + run.value);
                } else if (run.kind == fold_table::Run::Sequence) {
                    value = kSequence | static_cast<std::uint32_t>(run.value);
                }
                set(c, value);
            }
        }
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            const char32_t limit = c <= 0xFF ? 0xFF : 0xFFFF;
            bool wider = false;
            fold(c, [&](char32_t out) { wider = wider || out > limit; });
            if (c <= 0xFF) {
                widens_byte_[c] = wider;
            } else {
                widens_narrow_[c] = wider;
            }
        }
    }

    void set(char32_t c, std::uint32_t value) {
        std::uint16_t& block = block_of_[c >> kBlockBits];
        if (block == 0) {  // the shared block of code points that stay: give it one of its own
            block = static_cast<std::uint16_t>(entries_.size() / kBlockSize);
            entries_.resize(entries_.size() + kBlockSize, 0);
        }
        entries_[(std::size_t{block} << kBlockBits) | (c & (kBlockSize - 1))] = value;
    }

    std::vector<std::uint16_t> block_of_;  // by c >> 8; block 0 is all zero
    std::vector<std::uint32_t> entries_;
    std::array<bool, 0x100> widens_byte_{};
    std::vector<bool> widens_narrow_ = std::vector<bool>(0x10000, false);
};

// The last step of the fold: takes the code points that each one folds to
// alone, in order, and hands on put(c, origin) what is kept, white space
// brought to single spaces where they part words.
template <class Put>
class SpaceRule {
public:
    explicit SpaceRule(Put& put) : put_(put) {}

    void take(char32_t c, std::size_t origin) {
        if (isWhiteSpace(c)) {
            if (!pending_) {
                pending_ = true;
                pending_origin_ = origin;
            }
            return;
        }
        if (pending_) {
            pending_ = false;
            if (any_ && !isSpaceFree(last_) && !isSpaceFree(c)) put_(U' ', pending_origin_);
        }
        put_(c, origin);
        last_ = c;
        any_ = true;
    }
    // A space still pending at the end is dropped.

private:
    Put& put_;
    bool pending_ = false;
    std::size_t pending_origin_ = 0;
    bool any_ = false;
    char32_t last_ = 0;
};

// Folds `text`, calling put(c, origin) for each code point of the fold.
template <class Text, class Put>
void foldEach(Text text, Put&& put) {
    const FoldTable& table = FoldTable::get();
    SpaceRule<Put> rule(put);
    for (std::size_t i = 0; i < text.size(); ++i) {
        table.fold(static_cast<char32_t>(text[i]), [&](char32_t c) { rule.take(c, i); });
    }
}

template <class Text>
StoreWidth foldedWidth(Text text, StoreWidth width) {
    if (width == StoreWidth::ThirtyTwo) return width;
    const FoldTable& table = FoldTable::get();
    const bool widens = std::any_of(text.begin(), text.end(),
                                    [&](auto c) { return table.widens(static_cast<char32_t>(c)); });
    if (!widens) return width;
    return width == StoreWidth::Eight ? StoreWidth::Sixteen : StoreWidth::ThirtyTwo;
}

}  // namespace

void foldAlone(char32_t c, std::u32string& out) {
    FoldTable::get().fold(c, [&](char32_t folded) { out.push_back(folded); });
}

bool isSpaceFree(char32_t c) {
    if (c < fold_table::kSpaceFreeRanges[0].first) return false;  // below Hangul Jamo: most text
    const fold_table::ScriptRange* const begin = fold_table::kSpaceFreeRanges;
    const fold_table::ScriptRange* const end = begin + fold_table::kSpaceFreeRangeCount;
    const auto after = std::upper_bound(
        begin, end, c, [](char32_t value, const fold_table::ScriptRange& range) { return value < range.first; });
    return after != begin && c <= std::prev(after)->last;
}

std::u32string foldText(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    foldEach(text, [&](char32_t c, std::size_t) { out.push_back(c); });
    return out;
}

FoldedText foldWithOrigins(ParagraphView text) {
    FoldedText folded;
    text.visit([&](auto view) {
        foldEach(view, [&](char32_t c, std::size_t origin) {
            folded.text.push_back(c);
            folded.origins.push_back(origin);
        });
    });
    return folded;
}

std::pair<std::size_t, std::size_t> originalSpan(ParagraphView original, std::size_t first,
                                                 std::size_t last) {
    std::size_t at = 0;  // of the next folded code point
    std::pair<std::size_t, std::size_t> span{0, 0};
    original.visit([&](auto view) {
        foldEach(view, [&](char32_t, std::size_t origin) {
            if (at == first) span.first = origin;
            if (at == last) span.second = origin + 1;
            ++at;
        });
    });
    return span;
}

ParagraphList foldParagraphs(const ParagraphList& paragraphs) {
    return paragraphs.visitStore([&](auto text, const auto& ends) {
        return withUnitOf(foldedWidth(text, paragraphs.width()), [&](auto unit) {
            using Out = decltype(unit);
            // Room for as many as there are now: most code points fold to
            // one or none; one that folds to several asks for more.
            ParagraphListBuilder<Out> builder(text.size(), ends.size());
            const FoldTable& table = FoldTable::get();
            std::size_t start = 0;
            for (std::size_t index = 0; index < ends.size(); ++index) {
                const std::size_t end = static_cast<std::size_t>(ends[index]);
                auto put = [&](char32_t c, std::size_t) { builder.put(c); };
                SpaceRule<decltype(put)> rule(put);
                for (std::size_t i = start; i < end; ++i) {
                    const auto c = static_cast<char32_t>(text[i]);
                    const std::uint32_t e = table.entry(c);
                    if (e == 0) {
                        rule.take(c, i);
                    } else if (e != FoldTable::kRemoved) {
                        if ((e & FoldTable::kSequence) != 0) {
                            // The rest of the store still needs a code point each.
                            builder.reserve(fold_table::kSequences[e & ~FoldTable::kSequence] +
                                            (text.size() - i - 1));
                        }
                        table.fold(c, [&](char32_t folded) { rule.take(folded, i); });
                    }
                }
                builder.close(index + 1);
                start = end;
            }
            return std::move(builder).finish();
        });
    });
}

std::string_view foldUnicodeVersion() { return fold_table::kUnicodeVersion; }
std::string_view foldOpenCcVersion() { return fold_table::kOpenCcVersion; }

}  // namespace quorvane
