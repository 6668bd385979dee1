#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin {
namespace {

TEST(Utf8, ReadsWellFormedSequencesAndNothingElse) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    std::size_t length;  // 0: no well-formed sequence
    char32_t cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\0"s, 1, 0},
      {"\x7F", 1, 0x7F},
      {"\xC2\x80", 2, 0x80},  // the first and last character of each length
      {"\xC3\xA9", 2, 0xE9},
      {"\xDF\xBF", 2, 0x7FF},
      {"\xE0\xA0\x80", 3, 0x800},
      {"\xE2\x82\xAC", 3, 0x20AC},
      {"\xEF\xBF\xBF", 3, 0xFFFF},
      {"\xF0\x90\x80\x80", 4, 0x10000},
      {"\xF0\x9F\x98\x80", 4, 0x1F600},
      {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
      {"\xED\x9F\xBF", 3, 0xD7FF},  // either side of the surrogates
      {"\xEE\x80\x80", 3, 0xE000},
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xC0\xAF", 0, 0},          // overlong, two bytes
      {"\xC1\xBF", 0, 0},          // overlong, two bytes, the largest
      {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
      {"\xE0\x9F\xBF", 0, 0},      // overlong, three bytes, the largest
      {"\xF0\x80\x80\xAF", 0, 0},  // overlong, four bytes
      {"\xF0\x8F\xBF\xBF", 0, 0},  // overlong, four bytes, the largest
      {"\xED\xA0\x80", 0, 0},      // a surrogate, the first
      {"\xED\xBF\xBF", 0, 0},      // a surrogate, the last
      {"\xF4\x90\x80\x80", 0, 0},  // beyond U+10FFFF
      {"\xE2\x82", 0, 0},          // cut off
      {"\xC3", 0, 0},              // cut off after the first of two bytes
      {"\xF0\x9F\x98", 0, 0},      // cut off before the last of four
      {"\xE2\x28\xA1", 0, 0},      // a byte that continues nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    char32_t cp = 0;
    const std::size_t length = Utf8SequenceAt(c.bytes, 0, cp);
    EXPECT_EQ(length, c.length);
    if (length == 0) continue;
    EXPECT_EQ(cp, c.cp);
    std::string written;
    AppendUtf8(written, cp);
    EXPECT_EQ(written, c.bytes);
  }
  // Within a longer text the sequence is read at its own position, and not past the text's end.
  char32_t cp = 0;
  EXPECT_EQ(Utf8SequenceAt("a\xC3\xA9", 1, cp), 2u);
  EXPECT_EQ(cp, 0xE9u);
  EXPECT_EQ(Utf8SequenceAt(std::string_view("\xE2\x82\xAC", 2), 0, cp), 0u);
  EXPECT_EQ(Utf8SequenceAt(std::string_view("a\xF0\x9F\x98\x80", 4), 1, cp), 0u);
}

TEST(Utf8, WritesTheReplacementCharacterForWhatIsNoCharacter) {
  for (char32_t cp : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    std::string written;
    AppendUtf8(written, cp);
    EXPECT_EQ(written, "\xEF\xBF\xBD") << static_cast<std::uint32_t>(cp);
  }
}

// Only a unit from D800 to DBFF followed by one from DC00 to DFFF make a pair.
TEST(Utf16, PairsAHighSurrogateWithTheLowOneAfterIt) {
  struct Case {
    char32_t high, low;
    std::optional<char32_t> cp;
  } cases[] = {
      {0xD800, 0xDC00, 0x10000},   // the first pair
      {0xDBFF, 0xDFFF, 0x10FFFF},  // the last
      {0xD83D, 0xDE00, 0x1F600},
      {0xDC00, 0xD800, std::nullopt},  // the halves the wrong way round
      {0xD800, 0xD800, std::nullopt},
      {0xD7FF, 0xDC00, std::nullopt},  // either side of the high halves
      {0xDC00, 0xDC00, std::nullopt},
      {0xD800, 0xDBFF, std::nullopt},  // either side of the low halves
      {0xD800, 0xE000, std::nullopt},
      {0x0041, 0xDC00, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PairSurrogates(c.high, c.low), c.cp) << std::hex << static_cast<std::uint32_t>(c.high)
                                                   << " " << static_cast<std::uint32_t>(c.low);
  }
}

}  // namespace
}  // namespace kelvarin
