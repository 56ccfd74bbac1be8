#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

#include "match/rare_byte_search.h"
#include "test_support.h"

namespace {

using quorvane::ByteText;
using quorvane::RareByteSearch;

ByteText bytes(std::string_view text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// What the search must give: the library's first occurrence.
std::size_t expected(std::string_view text, std::string_view sentence) {
    const std::size_t found = text.find(sentence);
    return found == std::string_view::npos ? ByteText::npos : found;
}

TEST(RareByteSearch, FindsTheFirstOccurrenceAtEveryLevel) {
    const std::string filler(70, 'e');
    struct Case {
        const char* name;
        std::string text;
        std::string sentence;
    };
    const Case cases[] = {
        {"at_the_start", "zebra in the reeds", "zebra"},
        {"at_the_very_end", filler + "the end of it", "of it"},
        {"text_is_the_sentence", "exactly", "exactly"},
        {"text_shorter_than_the_sentence", "short", "shorter"},
        {"one_byte", filler + "q" + filler, "q"},
        {"one_byte_absent", filler, "q"},
        // The rarest byte (z) occurs often where the rest does not follow.
        {"near_misses_on_the_rare_byte", "zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzza" + filler + "za",
         "za"},
        // The two rarest bytes match at a start, the sentence does not.
        {"both_rare_bytes_then_a_miss", filler + "vexk" + filler + "vek", "vek"},
        {"first_of_two", "xylophone, xylophone", "xylophone"},
        {"straddling_the_32nd_start", std::string(31, 'e') + "jinx" + filler, "jinx"},
        {"at_the_32nd_start", std::string(32, 'e') + "jinx" + filler, "jinx"},
        {"in_the_scalar_tail", std::string(40, 'e') + "jinx", "jinx"},
        {"bytes_above_ascii", filler + "caf\xc3\xa9 au lait", "\xc3\xa9 au"},
        {"repeated_rare_byte_in_the_sentence", filler + "qaqaqb" + filler + "qaqb", "qaqb"},
    };
    for (const auto level : test_support::levelsHere()) {
        for (const Case& c : cases) {
            const RareByteSearch search(bytes(c.sentence), level);
            EXPECT_EQ(search.find(bytes(c.text)), expected(c.text, c.sentence))
                << c.name << ", " << test_support::levelName(search.level());
        }
    }
}

// Random text of few letters, so that the rare bytes are everywhere and most
// candidates fail; sentences cut from it, or damaged copies.
TEST(RareByteSearch, AgreesWithTheLibraryOnTextOfFewLetters) {
    std::mt19937 rng(2026);
    for (const auto level : test_support::levelsHere()) {
        for (const std::string_view alphabet : {"ab", "acgt", "e tv", "qz"}) {
            std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
            for (int round = 0; round < 200; ++round) {
                std::string text(std::uniform_int_distribution<std::size_t>(0, 200)(rng), ' ');
                for (char& c : text) c = alphabet[letter(rng)];
                const std::size_t m = std::uniform_int_distribution<std::size_t>(1, 12)(rng);
                std::string sentence(m, ' ');
                for (char& c : sentence) c = alphabet[letter(rng)];
                if (text.size() >= m && round % 2 == 0) {
                    sentence = text.substr(
                        std::uniform_int_distribution<std::size_t>(0, text.size() - m)(rng), m);
                }
                const RareByteSearch search(bytes(sentence), level);
                ASSERT_EQ(search.find(bytes(text)), expected(text, sentence))
                    << "text \"" << text << "\", sentence \"" << sentence << "\", "
                    << test_support::levelName(search.level());
            }
        }
    }
}

TEST(RareByteSearch, TakesTheVectorFormFromAvx2On) {
    using quorvane::cpu::Level;
    for (const auto level : test_support::levelsHere()) {
        const RareByteSearch search(bytes("sentence"), level);
        EXPECT_EQ(search.level(), level == Level::Baseline ? Level::Baseline : Level::Avx2)
            << test_support::levelName(level);
    }
}

}  // namespace
