#include "text/fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "text/fold_table.h"
#include "text/paragraph_file.h"
#include "text/processors.h"

namespace quorvane {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr std::size_t kBlockBits = 8;
constexpr std::size_t kBlockSize = std::size_t{1} << kBlockBits;

// What each code point folds to alone, found in two steps (a block of 256 by
// the high bits, then the entry), built once from the generated runs:
// 0 when it stays, kRemoved, kSequence with the offset of its sequence in
// fold_table::kSequences, or else the one code point it becomes.
//
// For stores of 8 and 16 bits it also keeps, by code point up to U+FFFF,
// what the store holds of its fold in one look (narrowCode). There a code
// point above U+FFFF that one below it folds to (a rare traditional
// character whose simplified form lies beyond) is held as a stand-in from
// the surrogate range, which no decoded text holds: equality, all the score
// compares, is kept, and the store stays as narrow as the collection.
class FoldTable {
public:
    static constexpr std::uint32_t kRemoved = 0xFFFFFFFFu;
    static constexpr std::uint32_t kSequence = 0x80000000u;
    // A narrow code: the low 16 bits the code point (or stand-in) to store,
    // a space for white space, with the flags below; or, from kSpecial on,
    // kSequence | offset for one that folds to several.
    static constexpr std::uint32_t kSpecial = 0x80000000u;
    static constexpr unsigned kSpaceFreeShift = 16;  // of a space-free script
    static constexpr unsigned kWhiteShift = 17;      // white space
    static constexpr unsigned kGoneShift = 18;       // folds to nothing
    static constexpr char32_t kFirstStandIn = 0xD800;
    static constexpr std::size_t kMostStandIns = 0x800;

    static const FoldTable& get() {
        static const FoldTable table;
        return table;
    }

    [[nodiscard]] std::uint32_t entry(char32_t c) const {
        if (c > kLastCodePoint) return 0;
        return entries_[(std::size_t{block_of_[c >> kBlockBits]} << kBlockBits) |
                        (c & (kBlockSize - 1))];
    }
    // By code point up to U+FFFF.
    [[nodiscard]] const std::uint32_t* narrowCodes() const { return narrow_codes_.data(); }
    // Whether no code point up to U+00FF folds to one of a space-free
    // script: then 8-bit text folds by the shorter rule of foldByteRange.
    [[nodiscard]] bool bytesFoldFreeOfSpaceFree() const { return bytes_free_of_space_free_; }

    // The stand-in for c above U+FFFF, or c itself when no code point up to
    // U+FFFF folds to it (then no narrow store holds it).
    [[nodiscard]] char32_t standInFor(char32_t c) const {
        const auto found = std::lower_bound(stood_in_.begin(), stood_in_.end(), c);
        if (found == stood_in_.end() || *found != c) return c;
        return kFirstStandIn + static_cast<char32_t>(found - stood_in_.begin());
    }
    // The narrow code of one code point that a code point folds to.
    [[nodiscard]] std::uint32_t narrowCodeOf(char32_t folded) const {
        if (isWhiteSpace(folded)) return std::uint32_t{U' '} | (1u << kWhiteShift);
        const std::uint32_t space_free = isSpaceFree(folded) ? 1u << kSpaceFreeShift : 0;
        return standInFor(folded) | space_free;
    }

    // What sizing a narrow folded store needs to know of a code point up to
    // U+FFFF: how many more code points than one it folds to (kExtraMask),
    // and whether one of them is above U+00FF (kAboveEightBits).
    static constexpr std::uint8_t kExtraMask = 0x1F;
    static constexpr std::uint8_t kAboveEightBits = 0x40;
    [[nodiscard]] std::uint8_t narrowSizing(char32_t c) const { return narrow_sizing_[c]; }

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
            fold(c, [&](char32_t out) {
                if (out > 0xFFFF) stood_in_.push_back(out);
            });
        }
        std::sort(stood_in_.begin(), stood_in_.end());
        stood_in_.erase(std::unique(stood_in_.begin(), stood_in_.end()), stood_in_.end());
        if (stood_in_.size() > kMostStandIns) stood_in_.clear();  // cannot be: then such stores fold wide
        for (char32_t c = 0; c <= 0xFFFF; ++c) {
            std::uint8_t info = c > 0xFF ? kAboveEightBits : 0;
            std::size_t count = 0;
            char32_t only = 0;
            fold(c, [&](char32_t out) {
                ++count;
                only = out;
                if (out > 0xFF) info |= kAboveEightBits;
            });
            narrow_sizing_[c] = static_cast<std::uint8_t>(info | (count > 1 ? count - 1 : 0));
            if (count == 0) {
                narrow_codes_[c] = 1u << kGoneShift;
            } else if (count > 1) {
                narrow_codes_[c] = entry(c);  // a sequence
            } else {
                narrow_codes_[c] = narrowCodeOf(only);
            }
        }
        for (char32_t c = 0; c <= 0xFF; ++c) {
            fold(c, [&](char32_t out) { bytes_free_of_space_free_ &= !isSpaceFree(out); });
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
    std::vector<char32_t> stood_in_;  // ascending; stand-in i is kFirstStandIn + i
    std::vector<std::uint32_t> narrow_codes_ = std::vector<std::uint32_t>(0x10000, 0);
    std::vector<std::uint8_t> narrow_sizing_ = std::vector<std::uint8_t>(0x10000, 0);
    bool bytes_free_of_space_free_ = true;
};

// White space by the paragraph file's set, most letters ruled out inline.
[[nodiscard]] inline bool isSpaceLike(char32_t c) {
    if (c <= 0x20) return (c >= 0x09 && c <= 0x0D) || c >= 0x1C;
    return c >= 0x85 && c <= 0x3000 && isWhiteSpace(c);
}

// The last step of the fold: takes the code points that each one folds to
// alone, in order, and hands on put(c, origin) what is kept, white space
// brought to single spaces where they part words.
template <class Put>
class SpaceRule {
public:
    explicit SpaceRule(Put& put) : put_(put) {}

    void take(char32_t c, std::size_t origin) {
        if (isSpaceLike(c)) {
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

// How large and how wide the fold of a narrow store may be: at most one
// code point for each, more for those that fold to several; a store of 8
// bits folds to one of 16 where a code point folds above U+00FF (µ to μ).
struct FoldedSize {
    std::size_t most_code_points;
    StoreWidth width;
};

template <class Text>
FoldedSize narrowFoldedSize(Text text, StoreWidth width) {
    const FoldTable& table = FoldTable::get();
    std::size_t extra = 0;
    std::uint8_t seen = 0;
    const auto add = [&](char32_t c) {
        const std::uint8_t info = table.narrowSizing(c);
        extra += info & FoldTable::kExtraMask;
        seen |= info;
    };
    std::size_t i = 0;
    if constexpr (std::is_same_v<typename Text::value_type, unsigned char>) {
        // ASCII folds to no more and no wider: eight bytes of it at a time
        // are passed over at once, and most 8-bit text is ASCII.
        constexpr std::uint64_t kHighBits = 0x8080808080808080u;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, text.data() + i, 8);
            if ((word & kHighBits) == 0) continue;
            for (std::size_t k = i; k < i + 8; ++k) add(text[k]);
        }
    }
    for (; i < text.size(); ++i) add(static_cast<char32_t>(text[i]));
    if ((seen & FoldTable::kAboveEightBits) != 0) width = StoreWidth::Sixteen;
    return {text.size() + extra, width};
}

// foldParagraphs for a store of 32 bits: a code point at a time, each by the
// two-step table, into a store as wide.
template <class Text, class Ends>
ParagraphList foldWide(Text text, const Ends& ends) {
    const FoldTable& table = FoldTable::get();
    std::size_t extra = 0;
    for (const char32_t c : text) {
        std::size_t count = 0;
        table.fold(c, [&](char32_t) { ++count; });
        extra += count > 1 ? count - 1 : 0;
    }
    ParagraphListBuilder<char32_t> builder(text.size() + extra, ends.size());
    std::size_t start = 0;
    for (std::size_t index = 0; index < ends.size(); ++index) {
        const std::size_t end = static_cast<std::size_t>(ends[index]);
        foldEach(text.substr(start, end - start), [&](char32_t c, std::size_t) { builder.put(c); });
        builder.close(index + 1);
        start = end;
    }
    return std::move(builder).finish();
}

// Calls take(code) with the narrow code of each of data[start, end), one
// that folds to several taking the code of each in turn.
template <class Char, class Take>
void forEachNarrowCode(const FoldTable& table, const std::uint32_t* codes, const Char* data,
                       std::size_t start, std::size_t end, Take& take) {
    for (std::size_t i = start; i < end; ++i) {
        const std::uint32_t code = codes[data[i]];
        if (code < FoldTable::kSpecial) {
            take(code);
        } else {  // folds to several
            const char32_t* const sequence = fold_table::kSequences + (code & ~FoldTable::kSequence);
            for (std::size_t k = 1; k <= sequence[0]; ++k) take(table.narrowCodeOf(sequence[k]));
        }
    }
}

// foldNarrowRange for 8-bit text, whose fold holds nothing of a space-free
// script (FoldTable::bytesFoldFreeOfSpaceFree). Then one bit says all that
// is needed: whether the last code that did not fold to nothing was kept
// (not white space). A space goes in just when it was, and one at the end is
// taken back just when it was not and something was kept. One flag fewer
// than the rule of foldNarrowRange on the chain that every code waits for.
template <class Out, class Ends, class Done>
void foldByteRange(ByteText text, const Ends& ends, std::size_t first, std::size_t last, Out* dest,
                   Done&& done) {
    const FoldTable& table = FoldTable::get();
    const std::uint32_t* const codes = table.narrowCodes();
    const unsigned char* const data = text.data();
    std::size_t start = paragraphStart(ends, first);
    Out* out = dest;
    for (std::size_t index = first; index < last; ++index) {
        const std::size_t end = static_cast<std::size_t>(ends[index]);
        Out* const begin = out;
        std::uint32_t after_kept = 0;
        const auto take = [&](std::uint32_t code) {
            const std::uint32_t white = (code >> FoldTable::kWhiteShift) & 1u;
            const std::uint32_t gone = (code >> FoldTable::kGoneShift) & 1u;
            const std::uint32_t kept = 1 - (white | gone);
            *out = static_cast<Out>(code);
            out += kept | (white & after_kept);
            after_kept = kept | (gone & after_kept);
        };
        forEachNarrowCode(table, codes, data, start, end, take);
        if (out != begin && after_kept == 0) --out;  // a space at the end
        done(static_cast<std::size_t>(out - begin));
        start = end;
    }
}

// Folds paragraphs [first, last) of a store of 8 or 16 bits into `dest`, one
// after another, by the table of narrow codes: one look a code point, and
// no branch on what it is, as white space and punctuation come too often
// and too irregularly to guess. A space goes in unless at the start, after
// a space or after a space-free character; a space before a space-free
// character is taken back, and so is one at the end; what folds to nothing
// changes nothing. Calls done(length) with each paragraph's folded length.
// `dest` must have room for one more than can be kept: a code is written
// before it is known to stay.
template <class Out, class Text, class Ends, class Done>
void foldNarrowRange(Text text, const Ends& ends, std::size_t first, std::size_t last, Out* dest,
                     Done&& done) {
    const FoldTable& table = FoldTable::get();
    if constexpr (std::is_same_v<Text, ByteText>) {
        if (table.bytesFoldFreeOfSpaceFree()) {
            foldByteRange(text, ends, first, last, dest, std::forward<Done>(done));
            return;
        }
    }
    // In a local: a write of 8-bit text could alias the table's own pointer.
    const std::uint32_t* const codes = table.narrowCodes();
    const auto* const data = text.data();
    std::size_t start = paragraphStart(ends, first);
    Out* out = dest;
    for (std::size_t index = first; index < last; ++index) {
        const std::size_t end = static_cast<std::size_t>(ends[index]);
        Out* const begin = out;
        // By the last code that did not fold to nothing, each 0 or 1:
        // space_due, it was kept and not of a space-free script, so white
        // space now writes a space; space_written, it was white space that
        // wrote one (or came after one that did), which a space-free
        // character or the end takes back. Nothing kept yet and a space-free
        // character last both leave white space out, and so are neither.
        // Plain locals, so they stay in registers.
        std::uint32_t space_due = 0;
        std::uint32_t space_written = 0;
        const auto take = [&](std::uint32_t code) {
            const std::uint32_t space_free = (code >> FoldTable::kSpaceFreeShift) & 1u;
            const std::uint32_t white = (code >> FoldTable::kWhiteShift) & 1u;
            const std::uint32_t gone = (code >> FoldTable::kGoneShift) & 1u;
            const std::uint32_t kept = 1 - (gone | white);  // space_free only where kept
            out -= space_free & space_written;
            *out = static_cast<Out>(code);
            out += kept | (white & space_due);
            space_written = (white & (space_due | space_written)) | (gone & space_written);
            space_due = (kept ^ space_free) | (gone & space_due);
        };
        forEachNarrowCode(table, codes, data, start, end, take);
        out -= space_written;
        done(static_cast<std::size_t>(out - begin));
        start = end;
    }
}

// A run of consecutive paragraphs folded on one thread.
struct FoldChunk {
    std::size_t first = 0;  // paragraphs [first, last)
    std::size_t last = 0;
    FoldedSize size{0, StoreWidth::Eight};
    std::size_t room_at = 0;  // where its room starts in the store
    // Each paragraph's folded length; 32 bits, as a store cut into runs is
    // shorter than 2^32 code points.
    std::vector<std::uint32_t> lengths;
};

// Threads for folding a store of `code_points`: one a few megabytes at
// least, no more than the processors, and no more than a few.
std::size_t foldThreads(std::size_t code_points) {
    constexpr std::size_t kLeastPerThread = std::size_t{1} << 22;
    constexpr std::size_t kMostThreads = 8;
    const std::size_t processors = availableProcessors();
    return std::clamp<std::size_t>(code_points / kLeastPerThread, 1, std::min(processors, kMostThreads));
}

// Gives the memory of the whole pages in [from, to) back to the system: the
// room that the runs of paragraphs wrote into before they were moved
// together, which would otherwise stay resident though nothing is left in it.
template <class Out>
void releaseRoom(Out* from, const Out* to) {
#if defined(__linux__)
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    char* const begin = reinterpret_cast<char*>(from);
    const std::size_t bytes = static_cast<std::size_t>(to - from) * sizeof(Out);
    // Up to the first whole page, then whole pages only.
    const std::size_t lead = (page - reinterpret_cast<std::uintptr_t>(begin) % page) % page;
    if (bytes <= lead) return;
    const std::size_t length = (bytes - lead) / page * page;
    // The contents there are never read again, so the pages may come back as zeros.
    if (length > 0) madvise(begin + lead, length, MADV_DONTNEED);
#else
    static_cast<void>(from);
    static_cast<void>(to);
#endif
}

// foldParagraphs for a store of 8 or 16 bits. A large store is cut into
// runs of paragraphs, each sized and folded on a thread of its own into its
// own room of the one folded store, and the runs then moved together.
template <class Text, class Ends>
ParagraphList foldNarrow(Text text, const Ends& ends, StoreWidth width, std::size_t threads) {
    static_cast<void>(FoldTable::get());  // built before the threads start
    std::size_t count = threads > 0 ? threads : foldThreads(text.size());
    if (text.size() >= 0xFFFFFFFFu) count = 1;  // see FoldChunk::lengths
    std::vector<FoldChunk> chunks(count);
    std::size_t index = 0;
    for (std::size_t k = 0; k < count; ++k) {
        chunks[k].first = index;
        const std::size_t wanted_end = text.size() / count * (k + 1);
        while (index < ends.size() && (k + 1 == count || static_cast<std::size_t>(ends[index]) <= wanted_end)) {
            ++index;
        }
        chunks[k].last = index;
    }
    onThreads(count, [&](std::size_t k) {
        const std::size_t from = paragraphStart(ends, chunks[k].first);
        const std::size_t to = chunks[k].last == 0 ? 0 : static_cast<std::size_t>(ends[chunks[k].last - 1]);
        chunks[k].size = narrowFoldedSize(text.substr(from, to - from), width);
    });
    StoreWidth folded_width = width;
    std::size_t room = 0;
    for (FoldChunk& chunk : chunks) {
        folded_width = std::max(folded_width, chunk.size.width);
        chunk.room_at = room;
        room += chunk.size.most_code_points + 1;  // one more: see foldNarrowRange
    }
    return withUnitOf(folded_width, [&](auto unit) {
        using Out = decltype(unit);
        // The room is sized exactly once, so the store never grows (nor is
        // copied) on the way; what is removed leaves room that is never touched.
        ParagraphListBuilder<Out> builder(room, ends.size());
        Out* const base = builder.next();
        if (count == 1) {  // straight into the store, paragraph by paragraph
            std::size_t closed = 0;
            foldNarrowRange(text, ends, 0, ends.size(), base, [&](std::size_t length) {
                builder.advance(length);
                builder.close(++closed);
            });
            return std::move(builder).finish();
        }
        onThreads(count, [&](std::size_t k) {
            FoldChunk& chunk = chunks[k];
            chunk.lengths.reserve(chunk.last - chunk.first);
            foldNarrowRange(text, ends, chunk.first, chunk.last, base + chunk.room_at,
                            [&](std::size_t length) { chunk.lengths.push_back(static_cast<std::uint32_t>(length)); });
        });
        for (const FoldChunk& chunk : chunks) {
            std::size_t folded = 0;
            for (const std::size_t length : chunk.lengths) folded += length;
            if (folded > 0 && base + chunk.room_at != builder.next()) {
                std::memmove(builder.next(), base + chunk.room_at, folded * sizeof(Out));
            }
            for (std::size_t i = 0; i < chunk.lengths.size(); ++i) {
                builder.advance(chunk.lengths[i]);
                builder.close(chunk.first + i + 1);
            }
        }
        // Free the chunks' lists of lengths before the store is handed on.
        chunks = std::vector<FoldChunk>();
        releaseRoom(builder.next(), base + room);
        return std::move(builder).finish();
    });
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

ParagraphList foldParagraphs(const ParagraphList& paragraphs, std::size_t threads) {
    return paragraphs.visitStore([&](auto text, const auto& ends) {
        using CharT = typename decltype(text)::value_type;
        if constexpr (std::is_same_v<CharT, char32_t>) {
            return foldWide(text, ends);
        } else {
            return foldNarrow(text, ends, paragraphs.width(), threads);
        }
    });
}

std::u32string withStandIns(std::u32string folded, const ParagraphList& folded_store) {
    if (folded_store.width() == StoreWidth::ThirtyTwo) return folded;
    const FoldTable& table = FoldTable::get();
    for (char32_t& c : folded) {
        if (c > 0xFFFF) c = table.standInFor(c);
    }
    return folded;
}

std::string_view foldUnicodeVersion() { return fold_table::kUnicodeVersion; }
std::string_view foldOpenCcVersion() { return fold_table::kOpenCcVersion; }

}  // namespace quorvane
