// Every dialogue case on the local disk, under a UTF-8 console and under
// two GBK ones, zh_CN.GBK and zh_CN.GB18030, which must behave alike.
// tests/support/dialogue_cases.h says what a case folder holds.

#include <gtest/gtest.h>

#include "support/dialogue_cases.h"
#include "support/process.h"

namespace labdesk::testing {
namespace {

class E2E : public ::testing::TestWithParam<dialogue_case> {};

TEST_P(E2E, OutputAndFilesAreExact) {
  check_case(GetParam(), std::filesystem::temp_directory_path());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, E2E,
    ::testing::ValuesIn(all_cases({utf8_locale, gbk_locale, gb18030_locale})),
    [](const auto& info) { return test_name(info.param); });

}  // namespace
}  // namespace labdesk::testing
