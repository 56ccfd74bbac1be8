#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "match/cpu_dispatch.h"
#include "match/level_matcher.h"
#include "test_support.h"

namespace {

using quorvane::cpu::Level;

TEST(CpuDispatch, ForcedLevelIsNamedAndNeverAboveTheProcessor) {
    struct Case {
        const char* forced;  // nullptr: QUORVANE_CPU unset
        Level processor;
        Level chosen;
        bool warns;
    };
    const Case cases[] = {
        {nullptr, Level::Avx512, Level::Avx512, false},
        {nullptr, Level::Baseline, Level::Baseline, false},
        {"", Level::Avx2, Level::Avx2, false},
        {"baseline", Level::Avx512, Level::Baseline, false},
        {"avx2", Level::Avx512, Level::Avx2, false},
        {"avx512", Level::Avx512, Level::Avx512, false},
        {"avx512", Level::Avx2, Level::Avx2, false},
        {"avx512", Level::Baseline, Level::Baseline, false},
        {"avx2", Level::Baseline, Level::Baseline, false},
        {"AVX2", Level::Avx512, Level::Avx512, true},
        {"sse4", Level::Avx2, Level::Avx2, true},
        {"avx2 ", Level::Avx512, Level::Avx512, true},
    };
    for (const Case& c : cases) {
        std::ostringstream warnings;
        const std::string label = c.forced == nullptr ? "unset" : '"' + std::string(c.forced) + '"';
        EXPECT_EQ(quorvane::cpu::chooseLevel(c.forced, c.processor, warnings), c.chosen) << label;
        const std::string said = warnings.str();
        if (c.warns) {
            EXPECT_NE(said.find("QUORVANE_CPU=" + std::string(c.forced) + " "), std::string::npos)
                << label << ": " << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << label << ": " << said;
            EXPECT_EQ(said.back(), '\n') << label;
        } else {
            EXPECT_EQ(said, "") << label;
        }
    }
}

TEST(CpuDispatch, NamesGoBothWays) {
    for (const Level level : {Level::Baseline, Level::Avx2, Level::Avx512}) {
        EXPECT_EQ(quorvane::cpu::levelNamed(quorvane::cpu::nameOf(level)), level);
    }
    EXPECT_EQ(quorvane::cpu::levelNamed("avx"), std::nullopt);
}

// Under processor emulation (scripts/ci-qemu) QUORVANE_TEST_PROCESSOR names
// the level the emulated model has: the check must find exactly that one, no
// form the model lacks and none below what it has. Elsewhere it only says
// what it found.
TEST(CpuDispatch, TheProcessorLevelIsTheOneExpected) {
    const Level found = quorvane::cpu::processorLevel();
    std::cout << "processor level " << quorvane::cpu::nameOf(found) << ", running at "
              << quorvane::cpu::nameOf(quorvane::cpu::activeLevel()) << '\n';
    const char* expected = std::getenv("QUORVANE_TEST_PROCESSOR");
    if (expected == nullptr) GTEST_SKIP() << "QUORVANE_TEST_PROCESSOR is not set";
    ASSERT_TRUE(quorvane::cpu::levelNamed(expected).has_value()) << expected;
    EXPECT_EQ(found, *quorvane::cpu::levelNamed(expected));
}

TEST(CpuDispatch, TheProcessGoesByQuorvaneCpu) {
    std::ostringstream ignored;
    const Level expected =
        quorvane::cpu::chooseLevel(std::getenv("QUORVANE_CPU"), quorvane::cpu::processorLevel(), ignored);
    EXPECT_EQ(quorvane::cpu::activeLevel(), expected);
}

// Each kernel at every level this machine has, for a sentence it takes:
// the form it reports is the one its level allows. Run with
// QUORVANE_CPU=baseline, the default matcher's kernels are all portable.
TEST(CpuDispatch, EveryKernelRunsTheFormOfItsLevel) {
    // Eight-bit characters: the span bound takes a sentence of one word,
    // the shared count one of several; wider ones: the shared count any.
    const std::u32string one_word = U"a sentence of one word";
    // Beyond the 32 bits of the AVX2 form's lanes.
    const std::u32string one_long_word = U"a sentence of one word, longer than 32";
    const std::u32string several_words(100, U'x');
    const std::u32string ideographs = U"书读到一半合上，剩下的会在梦里翻页";
    const auto expectAt = [](const quorvane::LevelMatcher::KernelLevels& got, Level span,
                             Level shared, Level by_end, Level pieces, const std::string& label) {
        EXPECT_EQ(got.span_bound, span) << label;
        EXPECT_EQ(got.shared_count, shared) << label;
        EXPECT_EQ(got.indel_pass, by_end) << label;
        EXPECT_EQ(got.gain_pass, by_end) << label;
        EXPECT_EQ(got.word_pieces, pieces) << label;
    };
    // The span bound of a sentence over 32 has an AVX-512 form alone; the
    // passes by end and the word pieces have a form at every level, the
    // shared count of 16-bit characters too.
    const auto only512 = [](Level level) {
        return level == Level::Avx512 ? Level::Avx512 : Level::Baseline;
    };
    for (const Level level : test_support::levelsHere()) {
        const std::string label = test_support::levelName(level);
        const quorvane::LevelMatcher one(one_word, 80, level);
        expectAt(one.kernelLevels(), level, Level::Baseline, level, level, label + ", one word");
        const quorvane::LevelMatcher one_long(one_long_word, 80, level);
        expectAt(one_long.kernelLevels(), only512(level), Level::Baseline, level, level,
                 label + ", one word over 32");
        const quorvane::LevelMatcher several(several_words, 80, level);
        expectAt(several.kernelLevels(), Level::Baseline, only512(level), level, level,
                 label + ", several words");
        const quorvane::LevelMatcher wide(ideographs, 80, level);
        expectAt(wide.kernelLevels(), Level::Baseline, level, level, level,
                 label + ", 16-bit characters");
    }
    const quorvane::LevelMatcher by_default(several_words, 80);
    const Level active = quorvane::cpu::activeLevel();
    expectAt(by_default.kernelLevels(), Level::Baseline, only512(active), active, active,
             "default, " + test_support::levelName(active));
}

}  // namespace
