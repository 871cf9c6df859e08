// Tables of cases for parameterised tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace tv::test {

// Names parameterised cases after their `name` field:
// INSTANTIATE_TEST_SUITE_P(Group, Test, ::testing::ValuesIn(kCases), CaseName()).
struct CaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& p) const {
        return p.param.name;
    }
};

}  // namespace tv::test
