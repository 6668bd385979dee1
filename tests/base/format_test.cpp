#include "base/format.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kelvarin {
namespace {

TEST(Format, VerbsPrintTheSystemsOwnForms) {
  EXPECT_EQ(Format("error code from command[%v]: %s", std::int64_t{-1}, std::string("E\n")),
            "error code from command[-1]: E\n");
  EXPECT_EQ(Format("a %t || b %t", true, false), "a true || b false");
  EXPECT_EQ(Format("%v/%v", true, 113), "true/113");
  EXPECT_EQ(Format("less than 10GB: %f", 9.5), "less than 10GB: 9.500000");
  EXPECT_EQ(Format("%f", 0.5123), "0.512300");
  EXPECT_EQ(Format("100%% %s", Error::New("inner")), "100% inner");
  EXPECT_EQ(Format("no verbs, kept as is"), "no verbs, kept as is");
}

TEST(Format, ARealNumberIsItsShortestTextThatReadsBack) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {9.5, "9.5"},
      {-245.1, "-245.1"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {2.0 / 3, "0.6666666666666666"},
      {123456.789, "123456.789"},
      {1234567, "1234567"},
      {100, "100"},
      // Scientific where it is shorter; written out on a tie.
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {1.23e-5, "1.23e-05"},
      {1e7, "1e+07"},
      {1e16, "1e+16"},
      {1.5e17, "1.5e+17"},
      {1e23, "1e+23"},
      {1e100, "1e+100"},
      // A whole number written out shows its exact value.
      {9007199254740993.0, "9007199254740992"},
      {12345678901234567890.0, "12345678901234567168"},
      {5e-324, "5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      // Powers of two whose nearest 16-digit decimal does not read back, while the next one up
      // does.
      {0x1p-1017, "7.120236347223045e-307"},
      {0x1p-957, "8.209073602596753e-289"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) EXPECT_EQ(Format("%v", c.in), c.out) << c.out;
}

#if !defined(__APPLE__)
// Apple's C++ library has no floating-point std::to_chars before macOS 13.3; elsewhere it is the
// reference that the shortest form was first written with.
TEST(Format, ARealNumberReadsAsStdToCharsWritesIt) {
  const auto expected = [](double value) {
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
  };
  std::vector<double> values;
  for (int exponent = -1074; exponent <= 1023; ++exponent) {
    values.push_back(std::ldexp(1.0, exponent));
    values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
  }
  for (double power = 1e-30; power < 1e30; power *= 10) {
    for (double digits : {1.0, 5.0, 1.25, 123456789.0, 9007199254740991.0}) {
      values.push_back(power * digits);
    }
  }
  std::mt19937_64 random(11);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isfinite(value)) values.push_back(value);
    values.push_back(static_cast<double>(bits >> (bits % 64)));  // whole numbers of every size
  }
  for (double value : values) {
    ASSERT_EQ(Format("%v", value), expected(value)) << std::hexfloat << value;
  }
}
#endif

TEST(Format, ARealNumberIgnoresTheLocalesDecimalPoint) {
  // The tool never sets a locale; were it to, its reports must not change.
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  const char* comma = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      comma = name;
      break;
    }
  }
  if (comma == nullptr) GTEST_SKIP() << "no locale with a decimal comma is installed";
  const std::string got = Format("%v %v %v %v", 9.5, 1.25e-7, 0x1p-1017, 12345678901234567890.0);
  std::setlocale(LC_NUMERIC, before.c_str());
  EXPECT_EQ(got, "9.5 1.25e-07 7.120236347223045e-307 12345678901234567168") << comma;
}

TEST(Format, ArgumentTextIsNeverReadAsAFormat) {
  EXPECT_EQ(Format("error: %s", "50% %s %v"), "error: 50% %s %v");
}

TEST(Format, MismatchedArgumentsAreShownNotFatal) {
  EXPECT_EQ(Format("%s and %s", "one"), "one and %!s(MISSING)");
  EXPECT_EQ(Format("x", 1), "x%!(EXTRA 1)");
  EXPECT_EQ(Format("end %"), "end %!(NOVERB)");
}

TEST(Format, QuoteEscapesLikeAUnixShellReaderExpects) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", "\"\""},
      {"yes", "\"yes\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\t\n\r\x01\x7f", "\"\\t\\n\\r\\x01\\x7f\""},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"\xff", "\"\\xff\""},
      {"\xc2\x85", "\"\\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.out) << c.in;
  EXPECT_EQ(Format("invalid boolean value %q for -%s: %v", "", "heal", "parse error"),
            "invalid boolean value \"\" for -heal: parse error");
}

TEST(Error, CarriesTheSystemReasonInLowerCase) {
  Error err = Error::FromErrno("open", "/x/state.json", ENOENT);
  EXPECT_EQ(err.Message(), "open /x/state.json: no such file or directory");
  EXPECT_TRUE(err.IsNotExist());
  EXPECT_EQ(Error::FromErrno("open", "/x", EACCES).Message(), "open /x: permission denied");
  EXPECT_FALSE(Error::FromErrno("open", "/x", ENOTDIR).IsNotExist());
  EXPECT_FALSE(Errorf("wrapped: %s", err).IsNotExist());
  EXPECT_FALSE(Error());
}

}  // namespace
}  // namespace kelvarin
