// Test parameters for the instruction levels: a test that takes a level runs
// once at each level this processor has (test_support::levelsHere()), under
// a name that ends in the level's, so that a failure says which form of a
// kernel gave it and a filter can pick one level (a processor model under
// emulation has fewer of them, and the tests follow it).
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>

#include "match/cpu_dispatch.h"
#include "test_support.h"

namespace quorvane::cpu {

// How gtest shows a level in a test's parameters.
inline void PrintTo(Level level, std::ostream* os) { *os << nameOf(level); }

}  // namespace quorvane::cpu

namespace test_support {

// Every level here, as a generator of test parameters.
inline auto everyLevelHere() { return testing::ValuesIn(levelsHere()); }

inline std::string levelParamName(const testing::TestParamInfo<quorvane::cpu::Level>& info) {
    return levelName(info.param);
}

// A test that takes a level alone.
class AtLevel : public testing::TestWithParam<quorvane::cpu::Level> {
protected:
    [[nodiscard]] quorvane::cpu::Level cpu() const { return GetParam(); }
};

// A test that takes a case and a level.
template <class Case>
class CaseAtLevel : public testing::TestWithParam<std::tuple<Case, quorvane::cpu::Level>> {
protected:
    [[nodiscard]] const Case& testCase() const { return std::get<0>(this->GetParam()); }
    [[nodiscard]] quorvane::cpu::Level cpu() const { return std::get<1>(this->GetParam()); }
};

// Every case of the generator `cases` at every level here.
template <class Cases>
auto atEveryLevelHere(Cases cases) {
    return testing::Combine(cases, everyLevelHere());
}

// Names the test of a case at a level: nameOf(case), then the level's name.
template <class Case, class NameOf>
auto namedWithLevel(NameOf nameOf) {
    return [nameOf](const testing::TestParamInfo<std::tuple<Case, quorvane::cpu::Level>>& info) {
        return std::string(nameOf(std::get<0>(info.param))) + "_" +
               levelName(std::get<1>(info.param));
    };
}

// The same for a case that has a `name`.
template <class Case>
auto namedWithLevel() {
    return namedWithLevel<Case>([](const Case& c) { return std::string(c.name); });
}

}  // namespace test_support
