// The command line of the real binary: usage, version, flag errors and exit statuses. None of
// these paths may run a tool, write a file or log to the system log.
#include <string>
#include <vector>

#include "system_test_support.hpp"

namespace kelvarin::sim {
namespace {

std::string usage(const std::string& argv0) {
  return "The MDM Kelvarin attempts to identify and remediate common issues that may cause the "
         "mdmclient process to get hung and stop responding to MDM commands.\n"
         "Usage of " +
         argv0 +
         ":\n"
         "  -diagnose\n"
         "    \tChecks for known mdm problems and prints the results to stdout.\n"
         "  -force-heal\n"
         "    \tForces the heal process even if software is not currently stuck.\n"
         "  -heal\n"
         "    \tChecks for known mdm problems, attempts to remediate them, and prints the results "
         "to stdout.\n"
         "  -help\n"
         "    \tPrints documentation.\n"
         "  -version\n"
         "    \tPrints the current version.\n"
         "Output Details:\n"
         "\tMDMEnrolled - Tells us if the device is enrolled with an MDM.\n"
         "\n"
         "\tMDMIdentityError - The MDM Client needs to create an MDM Identity. A known reason this "
         "could fail is due to missing or invalid certificates. The known remediation is to review "
         "needed certificates and re-enroll the device with the MDM Server.\n"
         "\n"
         "\tMDMClientStuck - Tells us whether the MDM Client has successfully communicated with "
         "the "
         "MDM Server in the last 90 minutes. The heal option will attempt to kickstart the MDM "
         "Client at most once every 24 hours when this is true.\n"
         "\n"
         "\tMDMSoftwareUpdatesStuck - Tells us whether the MDM Client is stuck and the last "
         "command "
         "received was related to software updates. The heal option will attempt to kickstart the "
         "Software Update Daemon at most once every 24 hours when this is true.\n"
         "\n"
         "\tMDMClientRestarted - Tells us whether the heal operation kickstarted the MDM Client. "
         "This will happen no more than once every 24 hours.\n"
         "\t\n"
         "\tSoftwareUpdateDaemonRestarted - Tells us whether the Software Update Daemon was "
         "kickedstarted. This will happen no more than once every 24 hours.\n"
         "\n"
         "\tLastMDMKickstart - The last date/time when the MDM Client was kickstarted.\n"
         "\n"
         "\tLastSoftwareUpdateDaemonKickstart - The last date/time when the Software Update Daemon "
         "was kickstarted.\n";
}

const std::string kUsage = usage("mdm-kelvarin");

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

const Case kCases[] = {
    {"NoArguments", {}, "", kUsage, 1},
    {"Help", {"-help"}, "", kUsage, 0},
    {"HelpWithTwoDashes", {"--help"}, "", kUsage, 0},
    {"HelpWinsOverVersion", {"-version", "-help"}, "", kUsage, 0},
    {"H", {"-h"}, "", kUsage, 0},
    {"HBeforeAnUndefinedFlag", {"-h", "-bogus"}, "", kUsage, 0},
    {"HelpBeforeAnUndefinedFlag",
     {"-help", "-bogus"},
     "",
     "flag provided but not defined: -bogus\n" + kUsage,
     2},
    {"UndefinedFlagWithValue",
     {"-bogus=1"},
     "",
     "flag provided but not defined: -bogus\n" + kUsage,
     2},
    {"FlagNamesAreCaseSensitive",
     {"-Heal"},
     "",
     "flag provided but not defined: -Heal\n" + kUsage,
     2},
    {"Version", {"-version"}, "25\n", "", 0},
    {"VersionWithValue", {"-version=T"}, "25\n", "", 0},
    {"VersionWinsOverDiagnose", {"-version", "-diagnose"}, "25\n", "", 0},
    {"HealFalseIsNoMode", {"-heal=false"}, "", kUsage, 1},
    {"LastOccurrenceWins", {"-diagnose", "-diagnose=0"}, "", kUsage, 1},
    {"InvalidBoolean",
     {"-heal=yes"},
     "",
     "invalid boolean value \"yes\" for -heal: parse error\n" + kUsage,
     2},
    {"EmptyBoolean",
     {"-heal="},
     "",
     "invalid boolean value \"\" for -heal: parse error\n" + kUsage,
     2},
    {"InvalidBooleanIsQuoted",
     {"-force-heal=a\"b\tc"},
     "",
     "invalid boolean value \"a\\\"b\\tc\" for -force-heal: parse error\n" + kUsage,
     2},
    {"ThreeDashes", {"---heal"}, "", "bad flag syntax: ---heal\n" + kUsage, 2},
    {"NameStartsWithEquals", {"-=heal"}, "", "bad flag syntax: -=heal\n" + kUsage, 2},
    {"WordBeforeFlagStopsParsing", {"now", "-heal"}, "", kUsage, 1},
    {"DoubleDashStopsParsing", {"--", "-heal"}, "", kUsage, 1},
    {"LoneDashStopsParsing", {"-", "-diagnose"}, "", kUsage, 1},
    {"UsageNamesArgumentZeroAsGiven",
     {},
     "",
     usage("./build/mdm kelvarin"),
     1,
     "./build/mdm kelvarin"},
};

INSTANTIATE_TEST_SUITE_P(Flags, CommandLine, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kelvarin::sim
