#include "cli/flags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvarin {
namespace {

using Kind = ParsedFlags::Kind;

// The names of the flags that are set, in usage order.
std::string setFlags(const Flags& flags) {
  std::string names;
  for (const auto& flag : kFlagList) {
    if (flags.*(flag.Field)) names += (names.empty() ? "" : " ") + std::string(flag.Name);
  }
  return names;
}

TEST(ParseFlags, ReadsFlagsUntilTheFirstArgumentThatIsNotOne) {
  struct Case {
    std::vector<std::string> args;
    std::string set;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, "", {}},
      {{"-diagnose"}, "diagnose", {}},
      {{"--heal", "-force-heal=1", "-version=TRUE", "-help=False"}, "force-heal heal version", {}},
      {{"-heal=true", "-heal=0"}, "", {}},  // the last occurrence wins
      {{"-heal", "x", "-diagnose"}, "heal", {"x", "-diagnose"}},
      {{"--", "-heal"}, "", {"-heal"}},
      {{"-heal", "--", "--"}, "heal", {"--"}},
      {{"-", "-heal"}, "", {"-", "-heal"}},
      {{"", "-heal"}, "", {"", "-heal"}},
  };
  for (const auto& c : cases) {
    const ParsedFlags parsed = ParseFlags(c.args);
    ASSERT_EQ(parsed.Outcome, Kind::Parsed) << parsed.Message;
    EXPECT_EQ(setFlags(parsed.Values), c.set) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.Rest, c.rest) << ::testing::PrintToString(c.args);
  }
}

TEST(ParseFlags, AcceptsExactlyTheBooleanTexts) {
  for (const std::string value : {"1", "t", "T", "TRUE", "true", "True"}) {
    EXPECT_EQ(setFlags(ParseFlags({"-diagnose=" + value}).Values), "diagnose") << value;
  }
  for (const std::string value : {"0", "f", "F", "FALSE", "false", "False"}) {
    const ParsedFlags parsed = ParseFlags({"-diagnose", "-diagnose=" + value});
    EXPECT_EQ(parsed.Outcome, Kind::Parsed) << value;
    EXPECT_EQ(setFlags(parsed.Values), "") << value;
  }
}

TEST(ParseFlags, StopsAtTheFirstFaultOrAtHelp) {
  struct Case {
    std::vector<std::string> args;
    Kind outcome;
    std::string message;
  } cases[] = {
      {{"-h", "-undefined"}, Kind::HelpRequested, ""},
      {{"--h=0"}, Kind::HelpRequested, ""},
      {{"-help", "-undefined"}, Kind::Failed, "flag provided but not defined: -undefined"},
      {{"-undefined=1", "-h"}, Kind::Failed, "flag provided but not defined: -undefined"},
      {{"-Heal"}, Kind::Failed, "flag provided but not defined: -Heal"},
      {{"---heal"}, Kind::Failed, "bad flag syntax: ---heal"},
      {{"-=x"}, Kind::Failed, "bad flag syntax: -=x"},
      {{"--=x"}, Kind::Failed, "bad flag syntax: --=x"},
      {{"-heal=yes"}, Kind::Failed, "invalid boolean value \"yes\" for -heal: parse error"},
      {{"-heal="}, Kind::Failed, "invalid boolean value \"\" for -heal: parse error"},
      {{"-heal", "--diagnose=a=b\t"},
       Kind::Failed,
       "invalid boolean value \"a=b\\t\" for -diagnose: parse error"},
  };
  for (const auto& c : cases) {
    const ParsedFlags parsed = ParseFlags(c.args);
    EXPECT_EQ(parsed.Outcome, c.outcome) << ::testing::PrintToString(c.args);
    EXPECT_EQ(parsed.Message, c.message);
  }
}

}  // namespace
}  // namespace kelvarin
