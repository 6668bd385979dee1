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
      // A value is a boolean word (ParseBool's table holds them all): one of each side here.
      {{"--heal", "-force-heal=1", "-version=1", "-help=False"}, "force-heal heal version", {}},
      {{"-heal=1", "-heal=False"}, "", {}},  // the last occurrence wins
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
