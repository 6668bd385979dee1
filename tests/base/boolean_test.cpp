#include "base/boolean.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace kelvarin {
namespace {

TEST(ParseBool, KnowsSixWordsForEachValueAndNoOthers) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(ParseBool(word), std::optional<bool>(true)) << word;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    EXPECT_EQ(ParseBool(word), std::optional<bool>(false)) << word;
  }
  for (std::string_view word : {"", "yes", "YES", "no", "tRUE", " true", "true ", "01", "2"}) {
    EXPECT_EQ(ParseBool(word), std::nullopt) << word;
  }
}

}  // namespace
}  // namespace kelvarin
