#include "base/format.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace kelvarin {
namespace {

TEST(Format, VerbsPrintTheSystemsOwnForms) {
  EXPECT_EQ(Format("error code from command[%v]: %s", std::int64_t{-1}, std::string("E\n")),
            "error code from command[-1]: E\n");
  EXPECT_EQ(Format("a %t || b %t", true, false), "a true || b false");
  EXPECT_EQ(Format("%v/%v", true, 113), "true/113");
  EXPECT_EQ(Format("less than 10GB: %f", 9.5), "less than 10GB: 9.500000");
  EXPECT_EQ(Format("%f", 0.5123), "0.512300");
  EXPECT_EQ(Format("%v %f", 9.5, 3), "9.500000 3.000000");
  EXPECT_EQ(Format("100%% %s", Error::New("inner")), "100% inner");
  EXPECT_EQ(Format("no verbs, kept as is"), "no verbs, kept as is");
}

TEST(Format, ArgumentTextIsNeverReadAsAFormat) {
  EXPECT_EQ(Format("error: %s", "50% %s %v"), "error: 50% %s %v");
}

// A text in the code that would print these does not compile; one read at run time prints them.
TEST(Format, MismatchedArgumentsAreShownNotFatal) {
  EXPECT_EQ(Format(RuntimeFormat("%s and %s"), "one"), "one and %!s(MISSING)");
  EXPECT_EQ(Format(RuntimeFormat("x"), 1, "y"), "x%!(EXTRA 1, y)");
  EXPECT_EQ(Format(RuntimeFormat("end %")), "end %!(NOVERB)");
  EXPECT_EQ(Format(RuntimeFormat("%d of %s"), 1, "two"), "%!d(BADVERB) of two");
  EXPECT_EQ(Errorf(RuntimeFormat("%s: %s"), "one").Message(), "one: %!s(MISSING)");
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
      // A character cut off by the end of the text: its bytes, each escaped.
      {"caf\xc3", "\"caf\\xc3\""},
      {"\xf0\x9f\x98", "\"\\xf0\\x9f\\x98\""},
      {"\xc2\x85", "\"\\u0085\""},
      // Either side of each range of characters that are not printed as they are.
      {"\x1f ~\x7f", "\"\\x1f ~\\x7f\""},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\"\\u0080\\u009f\xc2\xa0\""},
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
  // A reason that begins with two capitals begins with an acronym, which stays as it is.
#ifdef __APPLE__
  EXPECT_EQ(ErrnoReason(EBADRPC), "RPC struct is bad");
#else
  EXPECT_EQ(ErrnoReason(EDOTDOT), "RFS specific error");
#endif
  EXPECT_FALSE(Error::FromErrno("open", "/x", ENOTDIR).IsNotExist());
  EXPECT_FALSE(Errorf("wrapped: %s", err).IsNotExist());
  EXPECT_FALSE(Error());
}

}  // namespace
}  // namespace kelvarin
