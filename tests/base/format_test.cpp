#include "base/format.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/time.hpp"

namespace kelvarin {
namespace {

// The compile-time check of format texts, held in constant expressions: each row stops this file
// from compiling when the check accepts what it should refuse, or refuses what it should accept.

// The kind each type of argument is: a text, a boolean, an integer or a real number.
static_assert(FormatKindOf<std::string>() == FormatKind::Text);
static_assert(FormatKindOf<std::string_view>() == FormatKind::Text);
static_assert(FormatKindOf<const char*>() == FormatKind::Text);
static_assert(FormatKindOf<char[6]>() == FormatKind::Text);
static_assert(FormatKindOf<Error>() == FormatKind::Text);
static_assert(FormatKindOf<Time>() == FormatKind::Text);
static_assert(FormatKindOf<bool>() == FormatKind::Bool);
static_assert(FormatKindOf<int>() == FormatKind::Int);
static_assert(FormatKindOf<std::int64_t>() == FormatKind::Int);
static_assert(FormatKindOf<std::uint64_t>() == FormatKind::Int);
static_assert(FormatKindOf<std::size_t>() == FormatKind::Int);
static_assert(FormatKindOf<double>() == FormatKind::Real);
static_assert(FormatKindOf<float>() == FormatKind::Real);

// Which kinds each verb takes: the check's verdict on the verb given a text, a boolean, an
// integer and a real number, in that order.
constexpr auto kTakes = FormatProblem::None;
constexpr auto kRefuses = FormatProblem::WrongKind;
constexpr std::array<FormatProblem, 4> verdictsByKind(std::string_view format) {
  return {FormatProblemOf<std::string>(format), FormatProblemOf<bool>(format),
          FormatProblemOf<int>(format), FormatProblemOf<double>(format)};
}
static_assert(verdictsByKind("%s") == std::array{kTakes, kRefuses, kRefuses, kRefuses});
static_assert(verdictsByKind("%q") == std::array{kTakes, kRefuses, kRefuses, kRefuses});
static_assert(verdictsByKind("%t") == std::array{kRefuses, kTakes, kRefuses, kRefuses});
static_assert(verdictsByKind("%f") == std::array{kRefuses, kRefuses, kRefuses, kTakes});
static_assert(verdictsByKind("%v") == std::array{kTakes, kTakes, kTakes, kTakes});

// Each verb is judged by its own argument.
static_assert(FormatProblemOf<bool, int>("%t %v") == FormatProblem::None);
static_assert(FormatProblemOf<int, bool>("%t %v") == FormatProblem::WrongKind);
static_assert(FormatProblemOf<bool, int>("%v %t") == FormatProblem::WrongKind);
static_assert(FormatProblemOf<int, double, Error>("[%v] %f: %s") == FormatProblem::None);

// Verbs and arguments in number; "%%" takes none and leaves the character after it literal.
static_assert(FormatProblemOf<>("") == FormatProblem::None);
static_assert(FormatProblemOf<>("100%% sure, %%v") == FormatProblem::None);
static_assert(FormatProblemOf<int>("%v%%") == FormatProblem::None);
static_assert(FormatProblemOf<>("%v") == FormatProblem::MoreVerbsThanArguments);
static_assert(FormatProblemOf<int>("%v and %v") == FormatProblem::MoreVerbsThanArguments);
static_assert(FormatProblemOf<int>("no verb") == FormatProblem::FewerVerbsThanArguments);
static_assert(FormatProblemOf<int, int>("%v") == FormatProblem::FewerVerbsThanArguments);
static_assert(FormatProblemOf<int>("%d") == FormatProblem::UnknownVerb);
static_assert(FormatProblemOf<int>("%V") == FormatProblem::UnknownVerb);
static_assert(FormatProblemOf<>("%") == FormatProblem::LonePercentAtEnd);
static_assert(FormatProblemOf<int>("%v at 100%") == FormatProblem::LonePercentAtEnd);
static_assert(FormatProblemOf<>("%%%") == FormatProblem::LonePercentAtEnd);

// A text in the code compiles only when FormatString's constructors find no problem in it, from
// a literal and from a string_view alike. A refusal in a template argument leaves the requirement
// unmet rather than stopping the compilation, so the rows can name texts that do not compile.
template <std::size_t N>
struct Literal {
  consteval Literal(const char (&text)[N]) {
    for (std::size_t i = 0; i < N; ++i) chars[i] = text[i];
  }
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N];
};
template <Literal Text, class... Args>
concept CompilesFromLiteral =
    requires { typename std::integral_constant<bool, (FormatString<Args...>(Text.chars), true)>; };
template <Literal Text, class... Args>
concept CompilesFromView =
    requires { typename std::integral_constant<bool, (FormatString<Args...>(Text.view()), true)>; };
template <Literal Text, class... Args>
concept Compiles = CompilesFromLiteral<Text, Args...> && CompilesFromView<Text, Args...>;
template <Literal Text, class... Args>
concept Refused = !CompilesFromLiteral<Text, Args...> && !CompilesFromView<Text, Args...>;
static_assert(Compiles<"%s %q %t %f %v %%", std::string, Error, bool, double, int>);
static_assert(Refused<"%s", int>);
static_assert(Refused<"%q", bool>);
static_assert(Refused<"%t", int>);
static_assert(Refused<"%f", int>);
static_assert(Refused<"%v">);
static_assert(Refused<"", int>);
static_assert(Refused<"%d", int>);
static_assert(Refused<"%">);

TEST(Format, VerbsPrintTheSystemsOwnForms) {
  EXPECT_EQ(Format("error code from command[%v]: %s", std::int64_t{-1}, std::string("E\n")),
            "error code from command[-1]: E\n");
  EXPECT_EQ(Format("a %t || b %t", true, false), "a true || b false");
  EXPECT_EQ(Format("%v/%v", true, 113), "true/113");
  EXPECT_EQ(Format("less than 10GB: %f", 9.5), "less than 10GB: 9.500000");
  EXPECT_EQ(Format("%f", 0.5123), "0.512300");
  EXPECT_EQ(Format("%v %f", 9.5, 3.25F), "9.500000 3.250000");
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
  // A verb given a kind it does not take names the kind and shows the argument as %v would.
  EXPECT_EQ(Format(RuntimeFormat("%t %f %q %s; %v"), 5, "5", true, 9.5, 7),
            "%!t(int=5) %!f(string=5) %!q(bool=true) %!s(float64=9.500000); 7");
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
