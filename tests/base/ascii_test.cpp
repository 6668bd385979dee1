#include "base/ascii.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace kelvarin {
namespace {

// Every byte value, the ones above 0x7F included (NEL 0x85 and NBSP 0xA0 are no ASCII space).
TEST(Ascii, SpacesAndDigitsAreExactlyTheASCIIOnes) {
  std::string spaces, digits;
  for (int b = CHAR_MIN; b <= CHAR_MAX; ++b) {
    const char c = static_cast<char>(b);
    if (IsAsciiSpace(c)) spaces.push_back(c);
    if (IsAsciiDigit(c)) digits.push_back(c);
  }
  EXPECT_EQ(spaces, "\t\n\v\f\r ");
  EXPECT_EQ(digits, "0123456789");
}

}  // namespace
}  // namespace kelvarin
