#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "match/bit_lcs.h"
#include "level_params.h"
#include "test_support.h"
#include "match/shared_count.h"

namespace {

using quorvane::SharedCount;
using test_support::randomText;
using namespace std::string_literals;

// The shared count the plain way: each character of `stretch` that the
// sentence has, at most as often as the sentence has it.
std::size_t cappedShared(std::u32string_view sentence, std::u32string_view stretch) {
    std::map<char32_t, std::size_t> left;
    for (const char32_t c : sentence) ++left[c];
    std::size_t shared = 0;
    for (const char32_t c : stretch) {
        const auto found = left.find(c);
        if (found != left.end() && found->second > 0) {
            --found->second;
            ++shared;
        }
    }
    return shared;
}

struct CountCase {
    const char* name;
    std::u32string sentence_alphabet;
    std::size_t m;
    std::u32string text_alphabet;  // may hold characters the sentence cannot
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

// Characters in order from `first`.
std::u32string run(char32_t first, std::size_t count) {
    std::u32string out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(first + static_cast<char32_t>(i));
    return out;
}

// Paragraph lengths about one to four registers and beyond, where the count
// changes how it holds the classes, and about the halves of one, where the
// AVX2 form loads the last characters apart, in pairs and one alone.
// Characters of the sentence on either side of the text, classes of it on
// either side of the classes.
constexpr std::size_t kGuard = 64;

constexpr std::size_t kLengths[] = {1,  2,   3,   15,  16,  17,  31,  32,  33,  34,  47,  48,
                                    49, 63,  64,  65,  127, 128, 129, 192, 255, 256, 257, 300,
                                    700};

class SharedCountAgainstPlainCount : public test_support::CaseAtLevel<CountCase> {};

TEST_P(SharedCountAgainstPlainCount, ClassesAndCountsAreThoseOfThePattern) {
    const CountCase& c = testCase();
    std::mt19937 rng(2718);
    for (int round = 0; round < 3; ++round) {
        const std::u32string sentence = randomText(rng, c.sentence_alphabet, c.m);
        const quorvane::BitLcsPattern pattern(sentence);
        const SharedCount count(pattern, sentence, cpu());
        if (!count.usable() || count.level() != cpu()) {
            GTEST_SKIP() << "no form of its own at this level: the matcher's tallies, or a lower level's form, run";
        }
        for (const std::size_t n : kLengths) {
            const std::u32string text = randomText(rng, c.text_alphabet, n);
            std::size_t occurring = 0;
            for (const char32_t ch : text) occurring += pattern.maskIndex(ch) != 0;
            const std::size_t shared = cappedShared(sentence, text);

            // The text amid characters of the sentence, and the classes amid
            // a class of it, as a paragraph lies amid others in the store: a
            // read past either end would be counted.
            const char32_t guard = sentence[0];
            const auto amid = [&](auto unit) {
                std::basic_string<decltype(unit)> out(kGuard, static_cast<decltype(unit)>(guard));
                for (const char32_t ch : text) out.push_back(static_cast<decltype(unit)>(ch));
                out.append(kGuard, static_cast<decltype(unit)>(guard));
                return out;
            };
            const auto fresh = [&] {
                return std::vector<std::uint8_t>(kGuard + SharedCount::roomFor(n) + kGuard, 1);
            };
            std::vector<std::vector<std::uint8_t>> classified;
            const std::u16string narrow = amid(char16_t{});
            // The AVX2 form's first count, which stands in for the table's:
            // reached exactly at the number that occur.
            if (count.level() == quorvane::cpu::Level::Avx2) {
                const auto reachesExactly = [&](auto paragraph, const char* width) {
                    EXPECT_TRUE(count.occurAtLeast(paragraph, occurring)) << width << ", n " << n;
                    EXPECT_FALSE(count.occurAtLeast(paragraph, occurring + 1))
                        << width << ", n " << n;
                    if (occurring > 0) {
                        EXPECT_TRUE(count.occurAtLeast(paragraph, occurring - 1))
                            << width << ", n " << n;
                    }
                };
                reachesExactly(std::u16string_view(narrow).substr(kGuard, n), "16-bit");
                if (std::all_of(text.begin(), text.end(), [](char32_t ch) { return ch <= 0xFF; })) {
                    const std::basic_string<unsigned char> bytes =
                        amid(static_cast<unsigned char>(0));
                    reachesExactly(quorvane::ByteText(bytes).substr(kGuard, n), "8-bit");
                }
            }
            std::vector<std::uint8_t> classes = fresh();
            EXPECT_EQ(count.classify(std::u16string_view(narrow).substr(kGuard, n),
                                     classes.data() + kGuard),
                      occurring)
                << "16-bit, n " << n;
            classified.push_back(classes);
            if (std::all_of(text.begin(), text.end(), [](char32_t ch) { return ch <= 0xFF; })) {
                const std::basic_string<unsigned char> bytes = amid(static_cast<unsigned char>(0));
                classes = fresh();
                EXPECT_EQ(count.classify(quorvane::ByteText(bytes).substr(kGuard, n),
                                         classes.data() + kGuard),
                          occurring)
                    << "8-bit, n " << n;
                classified.push_back(classes);
            }
            for (const std::vector<std::uint8_t>& written : classified) {
                const std::uint8_t* const got = written.data() + kGuard;
                for (std::size_t i = 0; i < SharedCount::roomFor(n); ++i) {
                    const std::uint32_t expected = i < n ? pattern.maskIndex(text[i]) : 0;
                    ASSERT_EQ(got[i], expected) << "n " << n << ", class " << i;
                }
                // Exact from `least` down, below `least` above it.
                EXPECT_EQ(count.shared(got, n, occurring, 0), shared) << "n " << n;
                EXPECT_EQ(count.shared(got, n, occurring, shared), shared) << "n " << n;
                EXPECT_LT(count.shared(got, n, occurring, shared + 1), shared + 1) << "n " << n;
                // By blocks, from the front and from the back, over all of it
                // and over a part that ends inside a block.
                for (const std::size_t length : {n, n - n / 3}) {
                    if (length == 0) continue;
                    const std::size_t blocks = SharedCount::roomFor(length) / 64;
                    std::vector<std::uint32_t> totals(2 * blocks);
                    count.blockTotalsForTests(got, n, length, totals.data(), totals.data() + blocks);
                    for (const bool from_end : {false, true}) {
                        for (std::size_t b = 0; b < blocks; ++b) {
                            const std::size_t k = std::min(length, 64 * (b + 1));
                            const std::u32string_view part =
                                from_end ? std::u32string_view(text).substr(n - k)
                                         : std::u32string_view(text).substr(0, k);
                            ASSERT_EQ(totals[(from_end ? blocks : 0) + b],
                                      cappedShared(sentence, part))
                                << "n " << n << ", length " << length << ", block " << b
                                << (from_end ? ", from the end" : ", from the front");
                        }
                    }
                    // Reached by blocks: each count just reached, and none.
                    std::vector<std::uint32_t> beyond(blocks);
                    for (std::size_t b = 0; b < blocks; ++b) {
                        beyond[b] = std::max(totals[b], totals[blocks + b]) + 1;
                    }
                    EXPECT_FALSE(count.endsReach(got, n, length, beyond.data()))
                        << "n " << n << ", length " << length;
                    for (std::size_t slot = 0; slot < 2 * blocks; ++slot) {
                        std::vector<std::uint32_t> needs = beyond;
                        needs[slot % blocks] = totals[slot];
                        EXPECT_TRUE(count.endsReach(got, n, length, needs.data()))
                            << "n " << n << ", length " << length << ", block " << slot % blocks
                            << (slot >= blocks ? ", from the end" : ", from the front");
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sentences, SharedCountAgainstPlainCount,
                         test_support::atEveryLevelHere(testing::Values(
                             // Letters and spaces amid ideographs, and characters whose low byte
                             // is a sentence letter (U+0161 and "a") or NUL (U+0100).
                             CountCase{"ascii_amid_wider", U"abcdefghij klmnop", 100,
                                       U"abcdefghij klmnopxyz\u4e2d\u6587\u0161\u0100"},
                             // NUL and bytes with the top bit set take the other tables; U+01FF
                             // and U+0180 share their low bytes with two of them.
                             CountCase{"top_bit_and_nul", U"\u0000\u0080\u00e9\u00ffab"s, 90,
                                       U"\u0000\u0080\u00e9\u00ffabc\u01ff\u0180"s},
                             // As many classes as it takes, each of them rare.
                             CountCase{"most_classes", run(0x20, SharedCount::kMaxClasses), 130,
                                       run(0x10, SharedCount::kMaxClasses + 32)},
                             // One class, far more often in the text than in the sentence.
                             CountCase{"one_class", U"a", 70, U"aab"},
                             // Ideographs, hashed: text characters that fall in the slots of the
                             // sentence's without being them (the table has 64 slots, the text
                             // 300 characters), and 8-bit ones (the 8-bit texts of this case),
                             // U+0000 among them, which an empty slot might be taken to hold.
                             CountCase{"ideographs", run(0x4e00, 30), 40,
                                       run(0x4df0, 300) + U"ab\u0000"s},
                             // The same with more distinct characters than the AVX2 form's
                             // table of 32 slots holds: its table of 64, some slots empty.
                             CountCase{"ideographs_past_32_slots", run(0x4e00, 40), 60,
                                       run(0x4df0, 300) + U"ab\u0000"s},
                             CountCase{"ideographs_in_8_bit_text", U"ab\u4e2d\u6587 cd"s, 60,
                                       U"abcd e\u0000\u00e9\u00ff"s},
                             // One and two distinct ideographs, amid their neighbours (which
                             // share their high bytes) and letters that share their low bytes.
                             CountCase{"one_ideograph", U"\u4e2d", 20,
                                       U"\u4e2d\u4e2c\u4e2e-\u002d\u0061"},
                             CountCase{"two_ideographs", U"\u4e2d\u6587", 33,
                                       U"\u4e2d\u6587\u4e2c\u6588\u872d\u2d4e-\u0087"},
                             // U+0000 in a sentence of wider characters: the lanes past a
                             // paragraph's end, which hold nothing, must not be taken for it.
                             CountCase{"nul_among_ideographs", U"\u0000\u4e2d\u6587"s, 50,
                                       U"\u0000\u4e2d\u6587a"s},
                             // A slot for every character: each of the 64 slots full.
                             CountCase{"ideographs_every_slot", run(0x4e00, SharedCount::kSlots),
                                       200, run(0x4de0, 200)},
                             // As many distinct characters as the hash is sure to take, one of
                             // them the widest 16-bit one, in long paragraphs.
                             CountCase{"ideographs_many", run(0x9fa0, 24) + U"\uffff", 64,
                                       run(0x9f90, 80) + U"\uffff"})),
                         test_support::namedWithLevel<CountCase>());

TEST(SharedCount, TakesOnlySentencesItCanCount) {
    using quorvane::cpu::Level;
    struct Case {
        const char* name;
        std::u32string sentence;
        Level form[3];  // at Baseline, Avx2, Avx512
    };
    constexpr Level kBase = Level::Baseline;
    constexpr Level kAvx2 = Level::Avx2;
    constexpr Level k512 = Level::Avx512;
    const Case cases[] = {
        {"bytes", U"abc", {kBase, kBase, k512}},
        {"wider_character", U"ab\u4e2d", {kBase, kAvx2, k512}},
        {"beyond_sixteen_bits", U"ab\U00020000", {kBase, kBase, kBase}},
        {"most_classes", run(0x20, SharedCount::kMaxClasses), {kBase, kBase, k512}},
        {"most_ideographs", run(0x4e00, SharedCount::kSlots), {kBase, kAvx2, k512}},
        {"one_class_too_many", run(0x20, SharedCount::kMaxClasses + 1), {kBase, kBase, kBase}},
        {"ideographs_one_too_many", run(0x4e00, SharedCount::kSlots + 1), {kBase, kBase, kBase}},
    };
    for (const Case& c : cases) {
        const quorvane::BitLcsPattern pattern(c.sentence);
        for (const Level level : test_support::levelsHere()) {
            const SharedCount count(pattern, c.sentence, level);
            const Level expected = c.form[static_cast<std::size_t>(level)];
            EXPECT_EQ(count.level(), expected) << c.name << ", " << test_support::levelName(level);
            EXPECT_EQ(count.usable(), expected != kBase) << c.name;
        }
    }
}

}  // namespace
