// The command line of the real binary: usage, help, version and flag errors, each with its exit
// status. None of these paths may run a tool or write a file, and only a version that cannot be
// written is logged.
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "cli/expected_usage.hpp"
#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

const std::string kUsage = kelvarin::testing::ExpectedUsage("mdm-kelvarin");

struct Case {
  std::string name;
  std::vector<std::string> args;
  std::string out;
  std::string err;
  int status;
  std::string argv0 = "mdm-kelvarin";
};

// Cases show by name in failure messages.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class CommandLine : public SimulatedMacTest<Case> {};

TEST_P(CommandLine, AnswersWithoutTouchingTheMac) {
  const Case& c = GetParam();
  // A Mac where every tool would answer, so that a wrongly started mode shows in the calls.
  const World world = NamedWorlds().front().world;
  const Outcome outcome = RunTool(world, c.args, c.argv0);
  EXPECT_EQ(outcome.out, c.out);
  EXPECT_EQ(outcome.err, c.err);
  EXPECT_EQ(outcome.exitCode, c.status);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_TRUE(outcome.calls.empty()) << ::testing::PrintToString(outcome.calls);
  EXPECT_TRUE(outcome.sysLog.empty()) << ::testing::PrintToString(outcome.sysLog);
  EXPECT_TRUE(outcome.files.empty()) << ::testing::PrintToString(outcome.files);
}

// One row for each way the whole binary answers without a mode; the parser's cases are its own
// table's (tests/cli/flags_test.cpp) and the entry's choices between flags the entry test's.
const Case kCases[] = {
    {"FlagError",
     {"-heal=yes"},
     "",
     "invalid boolean value \"yes\" for -heal: parse error\n" + kUsage,
     2},
    {"Help", {"-help"}, "", kUsage, 0},
    {"Version", {"-version"}, std::string(kelvarin::Version) + "\n", "", 0},
    // The usage text names the program as it was called.
    {"NoModeNamesArgumentZeroAsGiven",
     {},
     "",
     kelvarin::testing::ExpectedUsage("./build/mdm kelvarin"),
     1,
     "./build/mdm kelvarin"},
    // Argument zero names the program; it is never read as a flag.
    {"ArgumentZeroIsNoFlag", {}, "", kelvarin::testing::ExpectedUsage("-version"), 1, "-version"},
};

INSTANTIATE_TEST_SUITE_P(Flags, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// A version that standard output does not take (its reader has gone) is logged, not lost, and
// ends the run with status 1 instead of a death by SIGPIPE.
class LostVersion : public OnSimulatedMac {};

TEST_F(LostVersion, IsLoggedAndEndsWithStatus1) {
  const World world = HealthyMac();
  const Outcome outcome = RunTool(world, {"-version"}, StandardOutput::ClosedPipe);
  EXPECT_EQ(outcome.exitCode, 1);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_TRUE(LoggedExactly(outcome, world,
                            {"error writing version: write standard output: broken pipe"}, ""));
  EXPECT_TRUE(outcome.calls.empty()) << ::testing::PrintToString(outcome.calls);
  EXPECT_TRUE(outcome.files.empty()) << ::testing::PrintToString(outcome.files);
}

}  // namespace
}  // namespace kelvarin::sim
