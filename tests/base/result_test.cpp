#include "base/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelvarin {
namespace {

// A success passed where a failure is made stops a checked build; any other build still reads
// it as a failure.
TEST(ResultDeathTest, RefusesToMakeAFailureFromAnEmptyError) {
#if defined(KELVARIN_CHECKED) || !defined(NDEBUG)
  EXPECT_DEATH((void)Result<std::string>(Error()),
               "^internal error: a failed Result made from an empty Error\n");
#else
  const Result<std::string> empty = Error();
  EXPECT_EQ(empty.err.Message(), "internal error: a failed Result made from an empty Error");
#endif
  const Result<std::string> failed = Error::New("boom");
  EXPECT_EQ(failed.err.Message(), "boom");
}

}  // namespace
}  // namespace kelvarin
